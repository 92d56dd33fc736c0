#pragma once

#include "framework/graphics/IGraphicsStructs.h"

namespace framework {

// Our geometry is float base pixels; Cairo and librsvg work in doubles. Values cross over here,
// and whatever is derived from them for Cairo is computed in double.
constexpr double ToCairo(float value) { return static_cast<double>(value); }

// An IRECT on the Cairo side.
struct CairoRect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    constexpr explicit CairoRect(const IRECT& r)
        : left(ToCairo(r.L)), top(ToCairo(r.T)), right(ToCairo(r.R)), bottom(ToCairo(r.B)) {}

    constexpr double Width() const { return right - left; }
    constexpr double Height() const { return bottom - top; }
    constexpr double CentreX() const { return 0.5 * (left + right); }
    constexpr double CentreY() const { return 0.5 * (top + bottom); }
};

}  // namespace framework
