#include "editor/SlotToggleControl.h"

#include "framework/graphics/Canvas.h"

#include <utility>

namespace editor {

using framework::IColor;
using framework::IRECT;

namespace {

// The preset bar's colours, so the toggle reads as part of it.
constexpr IColor kFill{255, 20, 20, 20};
constexpr IColor kFrame{77, 250, 250, 250};
constexpr IColor kDim{107, 250, 250, 250};
constexpr IColor kSeparator{51, 250, 250, 250};
constexpr IColor kHover{20, 250, 250, 250};

}  // namespace

SlotToggleControl::SlotToggleControl(const IRECT& bounds, const framework::IText& style, IColor accent,
                                     SlotCallbacks callbacks)
    : IControl(bounds), style_(style), accent_(accent), callbacks_(std::move(callbacks)) {}

int SlotToggleControl::shownSlot() const { return callbacks_.shownSlot ? callbacks_.shownSlot() : 0; }

void SlotToggleControl::OnMouseDown(float, float, const framework::IMouseMod&) {
    if (callbacks_.swap) callbacks_.swap();
    SetDirty(false);
}

void SlotToggleControl::OnMouseOver(float, float, const framework::IMouseMod&) {
    if (hovered_) return;
    hovered_ = true;
    SetDirty(false);
}

void SlotToggleControl::OnMouseOut() {
    hovered_ = false;
    SetDirty(false);
}

bool SlotToggleControl::IsDirty() { return shownSlot() != drawnSlot_ || IControl::IsDirty(); }

void SlotToggleControl::Draw(framework::Canvas& g) {
    const IRECT& r = GetRECT();
    const float radius = 0.25f * r.H();
    drawnSlot_ = shownSlot();
    g.FillRoundRect(kFill, r, radius);
    if (hovered_) g.FillRoundRect(kHover, r, radius);
    g.DrawRoundRect(kFrame, r, radius, 1.f);
    const float third = r.W() / 3.f;
    const IRECT a(r.L, r.T, r.L + third, r.B);
    const IRECT bar(a.R, r.T, a.R + third, r.B);
    const IRECT b(bar.R, r.T, r.R, r.B);
    g.DrawText(style_.WithColor(drawnSlot_ == 0 ? accent_ : kDim), "A", a);
    g.DrawText(style_.WithColor(kSeparator), "|", bar);
    g.DrawText(style_.WithColor(drawnSlot_ == 1 ? accent_ : kDim), "B", b);
}

}  // namespace editor
