#pragma once

// The presets that come with the plug-in. They are built into the module from the same files the
// bundles carry, so every format and every host sees the same list, and nothing a user does to
// the bundle's copies can change or remove them. [any thread]

#include "presets/PresetStore.h"

#include <optional>
#include <string_view>
#include <vector>

namespace presets {

// Sorted by name bytes, like the user's presets. Each record's path is the file name it has in
// the bundles.
const std::vector<PresetRecord>& factoryPresets();

// The index of the factory preset of this name, if there is one.
std::optional<int> factoryPresetIndex(std::string_view name);

}  // namespace presets
