#pragma once

#include "framework/graphics/IControl.h"

namespace editor {

// The resize grip in the bottom-right corner: dragging it scales the whole window (the larger of
// the horizontal and vertical movement drives the size), double click returns to 1x.
class CornerScaleControl : public framework::IControl {
public:
    CornerScaleControl(const framework::IRECT& bounds, int baseWidth, float lowestScale, float highestScale,
                       framework::IColor colour, framework::IColor hoverColour);

    void Draw(framework::IGraphics& g) override;
    void OnMouseOver(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const framework::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const framework::IMouseMod& mod) override;

private:
    void ResizeTo(float drawScale);

    int baseWidth_;
    float lowestScale_;
    float highestScale_;
    framework::IColor colour_;
    framework::IColor hoverColour_;
    int widthAtDragStart_ = 0;
    float accumulatedDrag_ = 0.f;
    bool cursorChanged_ = false;
    framework::ECursor previousCursor_ = framework::ECursor::Arrow;
};

} // namespace editor
