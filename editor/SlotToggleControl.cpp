/*
 * Draws the A|B slot toggle and reads the shown slot from a callback each time it draws or is
 * checked for a redraw. drawnSlot_ remembers what the last Draw showed, so IsDirty asks for a
 * redraw when the slot changes elsewhere. A click only calls the swap callback and relies on that
 * comparison to repaint.
 */
#include "editor/SlotToggleControl.h"

#include "framework/graphics/Canvas.h"

#include <utility>

namespace editor {

using framework::IColor;
using framework::IRECT;

SlotToggleControl::SlotToggleControl(const IRECT& bounds, const PresetBarStyle& style, IColor accent,
                                     SlotCallbacks callbacks)
    : IControl(bounds), style_(style), accent_(accent), callbacks_(std::move(callbacks)) {}

// Without the callback, slot A (0) is reported.
int SlotToggleControl::shownSlot() const { return callbacks_.shownSlot ? callbacks_.shownSlot() : 0; }

void SlotToggleControl::OnMouseDown(float, float, const framework::IMouseMod&) {
    if (callbacks_.swap) callbacks_.swap();
    SetDirty(false);
}

void SlotToggleControl::OnMouseOver(float, float, const framework::IMouseMod&) {
    // Further over events while already hovered cause no redraw.
    if (hovered_) return;
    hovered_ = true;
    SetDirty(false);
}

void SlotToggleControl::OnMouseOut() {
    hovered_ = false;
    SetDirty(false);
}

// drawnSlot_ starts at -1, which neither 0 nor 1 equals, so the first check asks for a draw.
bool SlotToggleControl::IsDirty() { return shownSlot() != drawnSlot_ || IControl::IsDirty(); }

void SlotToggleControl::Draw(framework::Canvas& g) {
    const IRECT& r = GetRECT();
    const float radius = 0.25f * r.H();
    drawnSlot_ = shownSlot();
    g.FillRoundRect(style_.fill, r, radius);
    if (hovered_) g.FillRoundRect(style_.hover, r, radius);
    g.DrawRoundRect(style_.frame, r, radius, 1.f);
    // The width is split into equal thirds: A on the left, the bar in the middle and B on the
    // right. A slot other than 0 or 1 lights neither letter.
    const float third = r.W() / 3.f;
    const IRECT a(r.L, r.T, r.L + third, r.B);
    const IRECT bar(a.R, r.T, a.R + third, r.B);
    const IRECT b(bar.R, r.T, r.R, r.B);
    const framework::IText& text = style_.textStyle;
    g.DrawText(text.WithColor(drawnSlot_ == 0 ? accent_ : style_.dim), "A", a);
    g.DrawText(text.WithColor(style_.frame), "|", bar);
    g.DrawText(text.WithColor(drawnSlot_ == 1 ? accent_ : style_.dim), "B", b);
}

}  // namespace editor
