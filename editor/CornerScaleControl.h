#pragma once

#include "framework/graphics/IControl.h"

namespace editor {

// The resize grip in the bottom-right corner: dragging it scales the whole window so that the
// corner stays under the pointer (the larger of the horizontal and vertical movement drives the
// size, in either direction), double click returns to 1x.
class CornerScaleControl : public framework::IControl {
public:
    CornerScaleControl(const framework::IRECT& bounds, float lowestScale, float highestScale, framework::IColor colour,
                       framework::IColor hoverColour);

    void Draw(framework::Canvas& g) override;
    void OnMouseOver(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const framework::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const framework::IMouseMod& mod) override;

private:
    void resizeTo(float drawScale);

    float lowestScale_;
    float highestScale_;
    framework::IColor colour_;
    framework::IColor hoverColour_;
    // Where the drag started, in pixels of the window at its draw scale: the window's top left
    // stays where it is while it resizes, so these pixels keep their place under the pointer,
    // whereas base pixels change their meaning with every resize.
    float scaleAtDragStart_ = 1.f;
    float pointerXAtDragStart_ = 0.f;
    float pointerYAtDragStart_ = 0.f;
    bool cursorChanged_ = false;
    framework::ECursor previousCursor_ = framework::ECursor::Arrow;
};

}  // namespace editor
