#pragma once

#include "framework/graphics/IControl.h"

#include <string>
#include <vector>

namespace editor {

// A row of rounded buttons, one per value of an enumeration; the selected one is filled in the
// accent colour. The buttons may be shown in another order than the values they stand for.
class RatioButtonsControl : public framework::IControl {
public:
    struct Item {
        std::string text;
        float width = 0.f;
        int valueIndex = -1;  // the parameter value the button selects; -1: its own position
    };

    RatioButtonsControl(const framework::IRECT& bounds, int paramIdx, std::vector<Item> items,
                        const framework::IText& style, framework::IColor accent, float gap);

    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;

    int selectedValueIndex() const;
    framework::IRECT itemRect(size_t item) const;

private:
    int valueIndexOf(size_t item) const;

    std::vector<Item> items_;
    framework::IColor selectedOutline_;
    framework::IColor selectedFill_;
    framework::IColor unselectedOutline_{64, 250, 250, 250};
    framework::IColor selectedText_{255, 250, 250, 250};
    framework::IColor unselectedText_{107, 250, 250, 250};
    float gap_;
};

}  // namespace editor
