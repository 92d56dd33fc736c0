#pragma once

#include "framework/Parameter.h"
#include "framework/lv2/Lv2Plugin.h"

#include <span>
#include <string>
#include <vector>

namespace framework::lv2 {

// A preset the bundle offers hosts: its name, a one-line comment, the parameters' values (plain
// units, index order) as port values, and the component state the plug-in's state restores, in
// Base64.
struct BundlePreset {
    std::string name;
    std::string comment;
    std::vector<double> values;
    std::string stateBase64;
};

// The bundle's manifest.ttl; the presets, if any, are described in presetsFile.
std::string manifestTurtle(const PluginInfo& info, const std::string& dataFile,
                           std::span<const BundlePreset> presets = {}, const std::string& presetsFile = {});

// The presets' Turtle data: each a pset:Preset of the plug-in with a port value per parameter
// and its state, so hosts that restore states and hosts that set ports load the same values.
// Fails (empty result, reason in error) when two presets would share a URI or a preset lacks a
// value for a parameter.
std::string presetsTurtle(const PluginInfo& info, std::span<const Parameter::Declaration> parameters,
                          std::span<const BundlePreset> presets, std::string& error);

// The plug-in's own Turtle data, from its parameter table and its description (no instance is
// made): ports from the parameters (ranges, defaults, units, enumerations and switches), the host
// bypass, the output ports, the state interface and the UI. Fails (empty result, reason in error)
// when two ports would share a symbol.
std::string pluginTurtle(const PluginInfo& info, std::span<const Parameter::Declaration> parameters,
                         std::string& error);

}  // namespace framework::lv2
