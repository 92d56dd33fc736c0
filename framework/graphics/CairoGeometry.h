#pragma once

#include "framework/graphics/IGraphicsStructs.h"

namespace framework {

// Our geometry is float base pixels; Cairo and librsvg work in doubles. Values cross over here,
// and whatever is derived from them for Cairo is computed in double.
constexpr double toCairo(float value) { return static_cast<double>(value); }

// An IRECT on the Cairo side.
struct CairoRect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    constexpr explicit CairoRect(const IRECT& r)
        : left(toCairo(r.L)), top(toCairo(r.T)), right(toCairo(r.R)), bottom(toCairo(r.B)) {}

    constexpr double width() const { return right - left; }
    constexpr double height() const { return bottom - top; }
    constexpr double centreX() const { return 0.5 * (left + right); }
    constexpr double centreY() const { return 0.5 * (top + bottom); }
};

}  // namespace framework
