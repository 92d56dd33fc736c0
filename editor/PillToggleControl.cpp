/*
 * Draws an on/off parameter as a rounded pill with a dot and a word. Any click inside it flips the
 * value between 0 and 1. The outline and dot follow isLit, which inverted_ reverses, while the
 * word follows the raw value.
 */
#include "editor/PillToggleControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

namespace editor {

using framework::Canvas;
using framework::IMouseMod;
using framework::IRECT;

PillToggleControl::PillToggleControl(const IRECT& bounds, int paramIdx, std::string offText, std::string onText,
                                     const framework::IText& style, float dotSize, framework::IColor accent,
                                     bool inverted)
    : IControl(bounds, paramIdx), litDot_(accent.WithAlpha(255)), offText_(std::move(offText)),
      onText_(std::move(onText)), dotSize_(dotSize), inverted_(inverted) {
    text_ = style;
}

void PillToggleControl::Draw(Canvas& g) {
    const IRECT& bounds = GetRECT();
    const float radius = 0.5f * bounds.H();
    const bool lit = isLit();
    g.FillRoundRect(fill_, bounds, radius);
    g.DrawRoundRect(lit ? litOutline_ : unlitOutline_, bounds, radius, 1.f);

    // For a 20 px tall pill the radius is 10, so the dot starts 6 px in. The dot is 5·dotSize
    // wide, and the word fills the space up to 6 px from the right end.
    const float dotLeft = bounds.L + 0.6f * radius;
    const float dot = 5.f * dotSize_;
    g.FillEllipse(lit ? litDot_ : unlitDot_,
                  IRECT(dotLeft, bounds.MH() - 0.5f * dot, dotLeft + dot, bounds.MH() + 0.5f * dot));
    g.DrawText(text_, GetValue() > 0.5 ? onText_ : offText_,
               IRECT(dotLeft + dot, bounds.T, bounds.R - 0.6f * radius, bounds.B));
}

void PillToggleControl::OnMouseDown(float, float, const IMouseMod&) {
    SetValue(GetValue() > 0.5 ? 0.0 : 1.0);
    SetDirty(true);
}

}  // namespace editor
