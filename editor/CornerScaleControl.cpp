#include "editor/CornerScaleControl.h"

#include "framework/graphics/IGraphics.h"

#include <algorithm>

namespace editor {

using framework::IGraphics;
using framework::IMouseMod;
using framework::IRECT;

CornerScaleControl::CornerScaleControl(const IRECT& bounds, int baseWidth, float lowestScale, float highestScale,
                                       framework::IColor colour, framework::IColor hoverColour)
    : IControl(bounds), baseWidth_(baseWidth), lowestScale_(lowestScale), highestScale_(highestScale),
      colour_(colour), hoverColour_(hoverColour) {}

void CornerScaleControl::Draw(IGraphics& g) {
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

void CornerScaleControl::OnMouseDown(float, float, const IMouseMod&) {
    if (!GetUI())
        return;
    accumulatedDrag_ = 0.f;
    widthAtDragStart_ = static_cast<int>(static_cast<float>(GetUI()->Width()) * GetUI()->GetDrawScale());
}

void CornerScaleControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
    IGraphics* ui = GetUI();
    if (!ui)
        return;
    accumulatedDrag_ += std::max(dX, dY) * ui->GetDrawScale();
    const float scale = std::clamp((accumulatedDrag_ + static_cast<float>(widthAtDragStart_)) / static_cast<float>(baseWidth_),
                                   lowestScale_, highestScale_);
    if (scale != ui->GetDrawScale())
        ResizeTo(scale);
}

void CornerScaleControl::OnMouseDblClick(float, float, const IMouseMod&) { ResizeTo(1.f); }

void CornerScaleControl::ResizeTo(float drawScale) {
    if (IGraphics* ui = GetUI())
        ui->Resize(ui->Width(), ui->Height(), drawScale, true);
}

} // namespace editor
