// The CLAP module's plug-in; framework/clap exports it as clap_entry.
#include "core/Orvalline.h"
#include "framework/clap/ClapPlugin.h"
#include "product/Identity.h"

// Built once, on the first call, as a function-local static; every later call returns the same
// object, so its strings stay valid.
const framework::clap::PluginInfo& framework::clap::modulePlugin() {
    // The last field makes a new core::Orvalline on each call, handed over in a unique_ptr.
    static const PluginInfo info{
        "com.moorbeckle.orvalline",
        product::kName,
        product::kMakerName,
        product::kMakerUrl,
        product::kVersionText,
        "Stereo dynamics processor: a two-stage compressor chain",
        {"audio-effect", "compressor", "stereo", "mono"},
        [] { return std::make_unique<core::Orvalline>(); },
    };
    return info;
}
