/*
 * The convenience shapes of Canvas, built only from its virtual primitives. Circles become
 * ellipses in their bounding square, a radial line becomes one DrawLine between two points on a
 * ray, and ellipsis fitting searches prefixes by measuring them with MeasureText.
 */
#include "framework/graphics/Canvas.h"

#include "framework/Text.h"

#include <cmath>
#include <numbers>

namespace framework {

void Canvas::FillCircle(const IColor& color, float cx, float cy, float radius) {
    FillEllipse(color, {cx - radius, cy - radius, cx + radius, cy + radius});
}

void Canvas::DrawCircle(const IColor& color, float cx, float cy, float radius, float thickness) {
    DrawEllipse(color, {cx - radius, cy - radius, cx + radius, cy + radius}, thickness);
}

void Canvas::DrawRadialLine(const IColor& color, float cx, float cy, float angle, float rMin, float rMax,
                            float thickness) {
    constexpr double kDegrees = std::numbers::pi / 180.0;
    const double a = static_cast<double>(angle) * kDegrees;
    // Angle 0 points up and turns clockwise, so sin gives x and minus cos gives y (y grows
    // downward); at angle 90 and radius 10 around (0, 0) the point is (10, 0).
    const auto x = [&](float radius) { return cx + radius * static_cast<float>(std::sin(a)); };
    const auto y = [&](float radius) { return cy - radius * static_cast<float>(std::cos(a)); };
    DrawLine(color, x(rMin), y(rMin), x(rMax), y(rMax), thickness);
}

std::string Canvas::FitWithEllipsis(const IText& text, const std::string& str, float width) {
    if (MeasureText(text, str) <= width) return str;
    static const std::string ellipsis = "\xE2\x80\xA6";  // U+2026
    // Where each character starts; the widths of the prefixes grow with their length, so the
    // longest that fits is found by halving.
    std::vector<size_t> starts;
    for (size_t i = 0; i < str.size(); ++i)
        if (!isUtf8Continuation(str[i])) starts.push_back(i);
    // The search keeps this invariant: fits characters plus the ellipsis fit, while tooMany
    // characters plus the ellipsis do not; zero counts as fitting and the whole string failed
    // above.
    size_t fits = 0;  // characters kept
    size_t tooMany = starts.size();
    while (tooMany - fits > 1) {
        const size_t middle = (fits + tooMany) / 2;
        if (MeasureText(text, str.substr(0, starts[middle]) + ellipsis) <= width)
            fits = middle;
        else
            tooMany = middle;
    }
    // When fits is 0 the ellipsis alone is returned and starts is not read, since it is empty if
    // str has no lead byte.
    return (fits == 0 ? std::string() : str.substr(0, starts[fits])) + ellipsis;
}

}  // namespace framework
