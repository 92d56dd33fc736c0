#include "editor/ColourThemes.h"

#include <algorithm>

namespace editor {

Rgb accentRgb(int themeIndex, std::optional<uint32_t> trackColour) {
    if (themeIndex != DawColourTheme) {
        const bool known = themeIndex >= 0 && themeIndex < DawColourTheme;
        return ColourThemes[known ? static_cast<size_t>(themeIndex) : 0].accent;
    }
    const Rgb fallback = ColourThemes[DawColourTheme].accent;
    if (!trackColour) return fallback;

    const float red = static_cast<float>((*trackColour >> 16) & 0xFF);
    const float green = static_cast<float>((*trackColour >> 8) & 0xFF);
    const float blue = static_cast<float>(*trackColour & 0xFF);
    // Rec. 709 luma; black carries no hue to scale, so it keeps the fallback.
    const float luminance = 0.2126f * red + 0.7152f * green + 0.0722f * blue;
    if (luminance < 1.0f) return fallback;

    float gain = 1.0f;
    if (luminance < 47.0f)
        gain = 47.0f / luminance;
    else if (luminance > 200.0f)
        gain = 200.0f / luminance;
    const auto scaled = [gain](float channel) { return static_cast<int>(std::clamp(channel * gain, 0.0f, 255.0f)); };
    return {scaled(red), scaled(green), scaled(blue)};
}

}  // namespace editor
