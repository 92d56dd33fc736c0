#pragma once

// The two small arrows in the top bar that take back and make again the user's last edit. Each
// is dimmed, and ignores clicks, while there is nothing to undo or redo.

#include "editor/PresetBarControl.h"
#include "framework/graphics/IControl.h"

#include <functional>

namespace editor {

struct HistoryCallbacks {
    std::function<bool()> canUndo;
    std::function<bool()> canRedo;
    std::function<void()> undo;
    std::function<void()> redo;
};

class HistoryButtonsControl : public framework::IControl {
public:
    enum Button { None, Undo, Redo };

    // The two buttons are squares of the bounds' height at its two ends, drawn in the colours of
    // the preset bar they sit in.
    HistoryButtonsControl(const framework::IRECT& bounds, const PresetBarStyle& style, HistoryCallbacks callbacks);

    // [UI thread] for everything below.
    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const framework::IMouseMod& mod) override { OnMouseDown(x, y, mod); }
    void OnMouseOver(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOut() override;
    // The history also changes without the buttons (an edit, a key): asked on every frame.
    bool IsDirty() override;

    framework::IRECT rectOf(Button button) const;
    Button buttonAt(float x, float y) const;
    bool enabled(Button button) const;

private:
    void drawArrow(framework::Canvas& g, Button button);

    PresetBarStyle style_;
    HistoryCallbacks callbacks_;
    Button hovered_ = None;
    bool drawnUndo_ = false;
    bool drawnRedo_ = false;
};

}  // namespace editor
