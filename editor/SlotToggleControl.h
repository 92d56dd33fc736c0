#pragma once

// The "A|B" toggle in the top bar: the letter of the settings slot the parameters show is lit,
// and a click swaps the two slots.

#include "editor/PresetBarControl.h"
#include "framework/graphics/IControl.h"

#include <functional>

namespace editor {

struct SlotCallbacks {
    std::function<int()> shownSlot;  // 0 A, 1 B
    std::function<void()> swap;
};

class SlotToggleControl : public framework::IControl {
public:
    // Drawn in the colours of the preset bar it sits in, the shown letter in the accent.
    SlotToggleControl(const framework::IRECT& bounds, const PresetBarStyle& style, framework::IColor accent,
                      SlotCallbacks callbacks);

    // [UI thread] for everything below.
    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOut() override;
    // The slot also changes without the toggle (an undo, a restored state): asked on every frame.
    bool IsDirty() override;

    int shownSlot() const;

private:
    PresetBarStyle style_;
    framework::IColor accent_;
    SlotCallbacks callbacks_;
    bool hovered_ = false;
    int drawnSlot_ = -1;
};

}  // namespace editor
