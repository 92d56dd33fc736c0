/*
 * Draws a round button with two arrows and toggles a two-valued parameter on each click. The
 * arrows are defined on a 16 x 16 grid, scaled so the grid spans 16/28 of the control's width and
 * centred in it. Hovering brightens the outline and the arrows.
 */
#include "editor/SwapOrderControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <array>

namespace editor {

using framework::Canvas;
using framework::IMouseMod;
using framework::IRECT;

namespace {

// One line segment in grid units, from (x1, y1) to (x2, y2).
struct Stroke {
    float x1, y1, x2, y2;
};

// Two arrows on a 16 x 16 grid: the upper one points right, the lower one left.
constexpr std::array<Stroke, 6> kArrows{{
    {2.5f, 5.5f, 12.5f, 5.5f},
    {10.f, 3.f, 12.5f, 5.5f},
    {12.5f, 5.5f, 10.f, 8.f},
    {13.5f, 10.5f, 3.5f, 10.5f},
    {6.f, 8.f, 3.5f, 10.5f},
    {3.5f, 10.5f, 6.f, 13.f},
}};

}  // namespace

SwapOrderControl::SwapOrderControl(const IRECT& bounds, int paramIdx, framework::IColor accent)
    : IControl(bounds, paramIdx), hoverOutline_(accent.WithAlpha(255)) {}

void SwapOrderControl::Draw(Canvas& g) {
    const IRECT& bounds = GetRECT();
    const bool hovered = GetMouseIsOver();
    // One grid unit is a 28th of the width. A 28-wide button makes the grid 16 wide, with its
    // origin 8 units left of and above the centre.
    const float unit = bounds.W() / 28.f;
    const float originX = bounds.MW() - 8.f * unit;
    const float originY = bounds.MH() - 8.f * unit;

    g.FillEllipse(fill_, bounds);
    g.DrawEllipse(hovered ? hoverOutline_ : outline_, bounds.GetPadded(-0.5f), 1.f);
    for (const Stroke& s : kArrows)
        g.DrawLine(hovered ? hoverArrow_ : arrow_, originX + s.x1 * unit, originY + s.y1 * unit, originX + s.x2 * unit,
                   originY + s.y2 * unit, 1.5f * unit);
}

void SwapOrderControl::OnMouseDown(float, float, const IMouseMod&) {
    // Any value above 0.5 counts as on, so the click sends 0; otherwise it sends 1.
    SetValue(GetValue() > 0.5 ? 0.0 : 1.0);
    SetDirty(true);
}

}  // namespace editor
