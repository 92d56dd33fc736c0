#pragma once

#include "framework/PluginBase.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework::clap {

// What the CLAP glue needs to know about the module's one plug-in.
struct PluginInfo {
    std::string id;  // reverse domain, e.g. "com.example.plugin"
    std::string name;
    std::string vendor;
    std::string url;
    std::string version;
    std::string description;
    std::vector<std::string> features;  // "audio-effect", "compressor", ...
    std::function<std::unique_ptr<PluginBase>()> create;
};

// The plug-in this module carries. Defined once by the module's entry source; the exported
// clap_entry (framework/clap/ClapEntry.cpp) serves it.
const PluginInfo& modulePlugin();

// The parameter ID under which the host's bypass is published, after the plug-in's own parameters
// (whose IDs are their indices); the number VST3 hosts know it by too.
inline constexpr uint32_t kHostBypassParamId = 65536;

}  // namespace framework::clap
