#include "editor/CornerScaleControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>
#include <cmath>

namespace editor {

using framework::Canvas;
using framework::IMouseMod;
using framework::IRECT;

CornerScaleControl::CornerScaleControl(const IRECT& bounds, float lowestScale, float highestScale,
                                       framework::IColor colour, framework::IColor hoverColour)
    : IControl(bounds), lowestScale_(lowestScale), highestScale_(highestScale), colour_(colour),
      hoverColour_(hoverColour) {}

void CornerScaleControl::Draw(Canvas& g) {
    const IRECT& r = GetRECT();
    g.FillTriangle(GetMouseIsOver() ? hoverColour_ : colour_, r.L, r.B, r.R, r.T, r.R, r.B);
}

void CornerScaleControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    if (!cursorChanged_ && GetUI()) {
        previousCursor_ = GetUI()->SetMouseCursor(framework::ECursor::SizeNWSE);
        cursorChanged_ = true;
    }
}

void CornerScaleControl::OnMouseOut() {
    IControl::OnMouseOut();
    if (cursorChanged_ && GetUI()) {
        GetUI()->SetMouseCursor(previousCursor_);
        cursorChanged_ = false;
    }
}

void CornerScaleControl::OnMouseDown(float x, float y, const IMouseMod&) {
    if (!GetUI()) return;
    scaleAtDragStart_ = GetUI()->GetDrawScale();
    pointerXAtDragStart_ = x * scaleAtDragStart_;
    pointerYAtDragStart_ = y * scaleAtDragStart_;
}

void CornerScaleControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
    framework::ControlHost* ui = GetUI();
    if (!ui) return;
    // The pointer's travel in window pixels: each event's base position was converted with the
    // scale in effect when it arrived, so it is converted back with that same scale.
    const float travelX = x * ui->GetDrawScale() - pointerXAtDragStart_;
    const float travelY = y * ui->GetDrawScale() - pointerYAtDragStart_;
    const bool horizontal = std::fabs(travelX) >= std::fabs(travelY);
    const float base = static_cast<float>(horizontal ? ui->Width() : ui->Height());
    const float scale =
        std::clamp(scaleAtDragStart_ + (horizontal ? travelX : travelY) / base, lowestScale_, highestScale_);
    if (scale != ui->GetDrawScale()) resizeTo(scale);
}

void CornerScaleControl::OnMouseDblClick(float, float, const IMouseMod&) { resizeTo(1.f); }

void CornerScaleControl::resizeTo(float drawScale) {
    if (framework::ControlHost* ui = GetUI()) ui->Resize(ui->Width(), ui->Height(), drawScale, true);
}

}  // namespace editor
