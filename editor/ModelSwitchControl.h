#pragma once

#include "framework/graphics/IControl.h"

#include <array>
#include <string>

namespace editor {

// Two words side by side with a separator between them ("KR-40 | KR-XT"); the selected one is
// bright, the other dim, and raised when the mouse is over it. Clicking the dim word selects it.
class ModelSwitchControl : public framework::IControl {
public:
    ModelSwitchControl(const framework::IRECT& bounds, int paramIdx, std::string label0, std::string label1,
                       const framework::IText& labelStyle, const framework::IText& separatorStyle, float gap);

    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOut() override;

    int selectedIndex() const { return GetValue() > 0.5 ? 1 : 0; }
    // The label under the point, or -1; nothing is hit before the first draw measured the labels.
    int hitLabel(float x, float y) const;

private:
    std::array<std::string, 2> labels_;
    framework::IText labelStyle_;
    framework::IText separatorStyle_;
    float gap_;
    std::array<framework::IRECT, 2> labelRects_{};
    int hoverIndex_ = -1;
    framework::IColor selectedColour_{255, 250, 250, 250};
    framework::IColor unselectedColour_{82, 250, 250, 250};
    framework::IColor hoveredColour_{179, 250, 250, 250};
};

}  // namespace editor
