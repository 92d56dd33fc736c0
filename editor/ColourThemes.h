#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace editor {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ColourTheme {
    std::string_view name;  // the settings menu's text
    Rgb accent;
};

// In settings-menu order; the row index is the theme index stored in the state.
inline constexpr std::array<ColourTheme, 6> ColourThemes{{
    {"Green", {21, 232, 121}},
    {"Red", {233, 21, 90}},
    {"Orange", {255, 122, 0}},
    {"Blue", {0, 184, 255}},
    {"Purple", {134, 0, 255}},
    {"DAW color", {21, 232, 121}},  // follows the host track; its own colour is the fallback
}};

inline constexpr int DawColourTheme = 5;

// The accent of a theme. Under "DAW color" the host track colour (0xRRGGBB) is used, brought
// into a luminance range where it stays readable on the dark panels; an unknown index is "Green".
Rgb accentRgb(int themeIndex, std::optional<uint32_t> trackColour);

}  // namespace editor
