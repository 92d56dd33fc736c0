#include "editor/HistoryButtonsControl.h"

#include "framework/graphics/Canvas.h"

#include <utility>

namespace editor {

using framework::IColor;
using framework::IRECT;

HistoryButtonsControl::HistoryButtonsControl(const IRECT& bounds, const PresetBarStyle& style,
                                             HistoryCallbacks callbacks)
    : IControl(bounds), style_(style), callbacks_(std::move(callbacks)) {}

IRECT HistoryButtonsControl::rectOf(Button button) const {
    const IRECT& b = GetRECT();
    switch (button) {
    case Undo:
        return {b.L, b.T, b.L + b.H(), b.B};
    case Redo:
        return {b.R - b.H(), b.T, b.R, b.B};
    case None:
        break;
    }
    return {};
}

HistoryButtonsControl::Button HistoryButtonsControl::buttonAt(float x, float y) const {
    if (rectOf(Undo).Contains(x, y)) return Undo;
    if (rectOf(Redo).Contains(x, y)) return Redo;
    return None;
}

bool HistoryButtonsControl::enabled(Button button) const {
    const auto& query = button == Undo ? callbacks_.canUndo : callbacks_.canRedo;
    return button != None && query && query();
}

void HistoryButtonsControl::OnMouseDown(float x, float y, const framework::IMouseMod&) {
    const Button button = buttonAt(x, y);
    if (!enabled(button)) return;
    const auto& action = button == Undo ? callbacks_.undo : callbacks_.redo;
    if (action) action();
    SetDirty(false);
}

void HistoryButtonsControl::OnMouseOver(float x, float y, const framework::IMouseMod&) {
    const Button button = buttonAt(x, y);
    if (button == hovered_) return;
    hovered_ = button;
    SetDirty(false);
}

void HistoryButtonsControl::OnMouseOut() {
    hovered_ = None;
    SetDirty(false);
}

bool HistoryButtonsControl::IsDirty() {
    return enabled(Undo) != drawnUndo_ || enabled(Redo) != drawnRedo_ || IControl::IsDirty();
}

void HistoryButtonsControl::Draw(framework::Canvas& g) {
    drawnUndo_ = enabled(Undo);
    drawnRedo_ = enabled(Redo);
    drawArrow(g, Undo);
    drawArrow(g, Redo);
}

// A half circle over the top with the head at its start: undo turns back to the left, redo
// forward to the right.
void HistoryButtonsControl::drawArrow(framework::Canvas& g, Button button) {
    const IRECT r = rectOf(button);
    const bool on = enabled(button);
    if (on && hovered_ == button) g.FillRoundRect(style_.hover, r, 0.25f * r.H());
    const IColor colour = on ? style_.text : style_.dim;
    const float radius = 0.24f * r.H();
    const float cx = r.MW();
    const float cy = r.MH() + 0.1f * r.H();
    const float thickness = 0.075f * r.H();
    g.DrawArc(colour, cx, cy, radius, -90.f, 90.f, thickness);
    const float tipX = button == Undo ? cx - radius : cx + radius;
    const float head = 0.14f * r.H();
    g.FillTriangle(colour, tipX - head, cy - 0.2f * head, tipX + head, cy - 0.2f * head, tipX, cy + head);
}

}  // namespace editor
