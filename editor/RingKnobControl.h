#pragma once

#include "framework/graphics/IControl.h"

namespace editor {

// The colours and proportions of a knob, as the layout builds them from the theme.
struct KnobStyle {
    framework::IColor background{0, 0, 0, 0};
    framework::IColor disc{255, 19, 19, 19};
    framework::IColor pressedDisc{255, 34, 34, 34};
    framework::IColor pointer{255, 250, 250, 250};
    framework::IColor hoverShade{10, 0, 0, 0};
    framework::IColor valueArc{255, 21, 232, 121};
    float widgetFraction = 0.92f;  // of the bounds, scaled about the centre
};

// A rotary knob drawn as a thin ring with the value arc in the accent colour, a dark disc and a
// pointer. The value arc starts at the anchor angle: the top for knobs whose neutral value is the
// middle of the range, the minimum end for the others. Turned by a vertical drag (Ctrl or Shift
// for fine control) or the wheel; double click restores the default; right click opens the
// framework's value prompt.
class RingKnobControl : public framework::IControl {
public:
    static constexpr float kMinAngle = -135.f;  // degrees, 0 up, clockwise
    static constexpr float kMaxAngle = 135.f;
    static constexpr double kGearing = 4.0;  // the drag works on the double parameter value
    static constexpr double kFineGearing = 40.0;
    static constexpr float kTrackSize = 2.f;
    static constexpr float kTrackToDisc = 4.f;

    RingKnobControl(const framework::IRECT& bounds, int paramIdx, const KnobStyle& style, float anchorAngle);

    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const framework::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const framework::IMouseMod& mod, float d) override;

    // The geometry the drawing and the drag share.
    float widgetSide() const { return GetRECT().W() * style_.widgetFraction; }
    float trackRadius() const { return 0.5f * widgetSide() - 0.5f * kTrackSize; }
    float discRadius() const;
    float valueAngle() const;

private:
    KnobStyle style_;
    framework::IColor ringColour_{36, 250, 250, 250};
    float anchorAngle_;
    double dragValue_ = 0.0;
    bool dragging_ = false;
};

}  // namespace editor
