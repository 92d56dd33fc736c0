#pragma once

#include "framework/graphics/IControl.h"

namespace editor {

// A round button with two opposed arrows that flips a two-valued parameter (the stage order).
class SwapOrderControl : public framework::IControl {
public:
    SwapOrderControl(const framework::IRECT& bounds, int paramIdx, framework::IColor accent);

    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;

private:
    framework::IColor fill_{255, 20, 20, 20};
    framework::IColor hoverOutline_;
    framework::IColor outline_{82, 250, 250, 250};
    framework::IColor arrow_{107, 250, 250, 250};
    framework::IColor hoverArrow_{255, 250, 250, 250};
};

}  // namespace editor
