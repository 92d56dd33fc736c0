/*
 * Draws a rotary knob and turns vertical drags and wheel steps into its normalized value. Drawing
 * and dragging share the header's geometry: the ring radius comes from the widget side, the disc
 * sits inside the ring, and the value maps linearly onto kMinAngle..kMaxAngle. A drag keeps its
 * own running value from the mouse down and clamps that value before passing it on.
 */
#include "editor/RingKnobControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>

namespace editor {

using framework::Canvas;
using framework::IMouseMod;
using framework::IRECT;

RingKnobControl::RingKnobControl(const IRECT& bounds, int paramIdx, const KnobStyle& style, float anchorAngle)
    : IControl(bounds, paramIdx), style_(style), anchorAngle_(anchorAngle) {}

// The disc diameter is the ring diameter less twice kTrackToDisc, kept at least 1; for example, a
// track radius of 20 gives 0.5 * 32 = 16.
float RingKnobControl::discRadius() const { return 0.5f * std::max(1.f, 2.f * (trackRadius() - kTrackToDisc)); }

float RingKnobControl::valueAngle() const {
    // A value of 0.5 gives 0 degrees (the top); 0 and 1 give the two ends of the 270-degree sweep.
    return kMinAngle + (kMaxAngle - kMinAngle) * static_cast<float>(GetValue());
}

void RingKnobControl::Draw(Canvas& g) {
    const IRECT& bounds = GetRECT();
    const float cx = bounds.MW();
    const float cy = bounds.MH();
    const float ring = trackRadius();
    const float disc = discRadius();
    const float angle = valueAngle();

    g.FillRect(style_.background, bounds);
    g.DrawArc(ringColour_, cx, cy, ring, kMinAngle, kMaxAngle, kTrackSize);
    // The arc runs from the anchor to the value angle with the smaller angle first; at the anchor
    // it is skipped because it would have zero length.
    if (angle != anchorAngle_)
        g.DrawArc(style_.valueArc, cx, cy, ring, std::min(anchorAngle_, angle), std::max(anchorAngle_, angle),
                  kTrackSize);
    g.FillCircle(dragging_ ? style_.pressedDisc : style_.disc, cx, cy, disc);
    if (GetMouseIsOver()) g.FillCircle(style_.hoverShade, cx, cy, disc);
    g.DrawRadialLine(style_.pointer, cx, cy, angle, 0.1f * disc, disc, 2.5f);
}

void RingKnobControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R) {
        PromptUserInput(GetRECT().GetCentredBox(40.f, 16.f));
        return;
    }
    // The drag builds on the value at press time; dragging_ gates OnMouseDrag, so a right click,
    // which returns early, starts no drag.
    dragValue_ = GetValue();
    dragging_ = true;
    SetDirty(false);
}

void RingKnobControl::OnMouseUp(float, float, const IMouseMod&) {
    dragging_ = false;
    SetDirty(false);
}

void RingKnobControl::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
    if (!dragging_) return;
    // A drag of 2 x the widget side sweeps the whole range at the normal gearing.
    const double gearing = (mod.C || mod.S) ? kFineGearing : kGearing;
    const double halfSide = 0.5 * static_cast<double>(widgetSide());
    // Upward movement (negative dY) raises the value. With a side of 100 at gearing 4, a 200-unit
    // drag changes it by 200 / 50 / 4 = 1.
    dragValue_ = std::clamp(dragValue_ - static_cast<double>(dY) / halfSide / gearing, 0.0, 1.0);
    SetValue(dragValue_);
    SetDirty(true);
}

void RingKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    // Each wheel step moves the value by 1%, or by 0.1% with Ctrl or Shift; no clamp is applied
    // here.
    const double step = (mod.C || mod.S) ? 0.001 : 0.01;
    SetValue(GetValue() + step * static_cast<double>(d));
    SetDirty(true);
}

}  // namespace editor
