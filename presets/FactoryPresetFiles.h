#pragma once

// The factory preset files as the build embeds them (the source is generated from
// presets/factory/*.lspreset).

#include <span>
#include <string_view>

namespace presets {

struct EmbeddedPresetFile {
    std::string_view fileName;
    std::string_view text;
};

std::span<const EmbeddedPresetFile> embeddedFactoryPresetFiles();

}  // namespace presets
