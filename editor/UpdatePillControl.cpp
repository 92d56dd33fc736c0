/*
 * Shows a clickable pill for an available update, read from the update service, and reports the
 * pill's rectangle to a callback whenever it changes. refreshPill alone rebuilds the label, page
 * address and rectangle. IsDirty calls it when the service's change counter moves, while OnResize
 * and SetTextStyle clear the pill first so it is measured again. Hit testing uses only the pill,
 * and fitTitleBesidePill is the editor's reaction to the pill moving, which resizes the title
 * control.
 */
#include "editor/UpdatePillControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/IGraphics.h"
#include "updates/UpdateCheck.h"

#include <algorithm>

namespace editor {

using framework::ECursor;
using framework::IRECT;

UpdatePillControl::UpdatePillControl(const IRECT& bounds, UpdatePillStyle style, const updates::UpdateCheck& service,
                                     std::function<void(const IRECT&)> pillMoved)
    : IControl(bounds), style_(std::move(style)), service_(service), pillMoved_(std::move(pillMoved)) {
    text_ = style_.textStyle;
}

void UpdatePillControl::refreshPill() {
    const std::optional<updates::UpdateInfo> update = service_.availableUpdate();
    // Everything is cleared first, so with no update or no UI the pill ends empty and the label
    // and address are blank.
    label_.clear();
    pageAddress_.clear();
    IRECT pill;
    if (update && GetUI()) {
        label_ = update->version + " AVAILABLE";
        pageAddress_ = update->pageAddress;
        const IRECT& b = GetRECT();
        // A third of the height on each side of the text; never wider than the control.
        const float width = std::min(b.H() * 2.f / 3.f + GetUI()->MeasureText(text_, label_), b.W());
        pill = IRECT(b.R - width, b.T, b.R, b.B);
    }
    // The callback fires only on a real change, including when the pill goes away and the
    // rectangle becomes empty.
    if (pill != pill_) {
        pill_ = pill;
        if (pillMoved_) pillMoved_(pill_);
    }
}

void UpdatePillControl::Draw(framework::Canvas& g) {
    // After a reset the pill may not be computed yet; if it is still empty after refreshing,
    // nothing is drawn.
    if (pill_.Empty()) refreshPill();
    if (pill_.Empty()) return;
    const float inset = 0.1f * pill_.H();
    const IRECT shape(pill_.L, pill_.T + inset, pill_.R, pill_.B - inset);
    // The shape is inset by a tenth of the height at top and bottom, and its corner radius is a
    // sixth of the shape's height.
    g.FillRoundRect(hovered_ ? style_.hover : style_.fill, shape, shape.H() / 6.f);
    g.DrawText(text_.WithColor(style_.text), label_, shape);
}

void UpdatePillControl::OnMouseDown(float, float, const framework::IMouseMod&) {
    if (!pageAddress_.empty() && GetUI()) GetUI()->OpenURL(pageAddress_);
}

void UpdatePillControl::OnMouseOver(float x, float y, const framework::IMouseMod& mod) {
    const bool inside = !pill_.Empty() && pill_.Contains(x, y);
    // The cursor and the redraw change only when the mouse crosses the pill's edge, not on every
    // move within it.
    if (inside != hovered_) {
        hovered_ = inside;
        if (GetUI()) GetUI()->SetMouseCursor(inside ? ECursor::Hand : ECursor::Arrow);
        SetDirty(false);
    }
    IControl::OnMouseOver(x, y, mod);
}

void UpdatePillControl::OnMouseOut() {
    if (hovered_ && GetUI()) GetUI()->SetMouseCursor(ECursor::Arrow);
    hovered_ = false;
    SetDirty(false);
    IControl::OnMouseOut();
}

void UpdatePillControl::OnResize() {
    // Clearing pill_ first means that, whenever there is a pill, refreshPill sees a change and
    // calls pillMoved, so the title is refitted even when the rectangle comes out the same.
    pill_ = IRECT();
    refreshPill();
}

void UpdatePillControl::SetTextStyle(const framework::IText& text) {
    IControl::SetTextStyle(text);
    pill_ = IRECT();
    refreshPill();
}

void fitTitleBesidePill(framework::IGraphics& ui, int titleTag, const IRECT& fullTitle, const IRECT& pill) {
    constexpr float kGapBeforePill = 10.f;
    framework::IControl* title = ui.GetControlWithTag(titleTag);
    if (!title) return;
    IRECT bounds = fullTitle;
    // Without a pill the title keeps the full rectangle; with one, it ends 10 units before the
    // pill's left edge.
    if (!pill.Empty()) bounds.R = pill.L - kGapBeforePill;
    title->SetMouseIsOver(false);
    title->SetTargetAndDrawRECTs(bounds);
    ui.SetAllControlsDirty();
}

bool UpdatePillControl::IsHit(float x, float y) const { return !pill_.Empty() && pill_.Contains(x, y); }

bool UpdatePillControl::IsDirty() {
    // A counter that differs from the last one seen, including the initial -1, forces one refresh
    // and a redraw.
    const int32_t counter = service_.changeCounter();
    if (counter == seenCounter_) return IControl::IsDirty();
    seenCounter_ = counter;
    refreshPill();
    return true;
}

}  // namespace editor
