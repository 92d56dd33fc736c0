#pragma once

#include "framework/Parameter.h"
#include "framework/lv2/Lv2Plugin.h"

#include <span>
#include <string>

namespace framework::lv2 {

// The bundle's manifest.ttl.
std::string manifestTurtle(const PluginInfo& info, const std::string& dataFile);

// The plug-in's own Turtle data, from its parameter table and its description (no instance is
// made): ports from the parameters (ranges, defaults, units, enumerations and switches), the host
// bypass, the output ports, the state interface and the UI. Fails (empty result, reason in error)
// when two ports would share a symbol.
std::string pluginTurtle(const PluginInfo& info, std::span<const Parameter::Declaration> parameters,
                         std::string& error);

}  // namespace framework::lv2
