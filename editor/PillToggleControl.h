#pragma once

#include "framework/graphics/IControl.h"

#include <string>

namespace editor {

// A rounded pill with a dot and a word for an on/off parameter. Lit (accent dot, brighter
// outline) when the parameter is on, or, inverted for bypass switches, when it is off.
class PillToggleControl : public framework::IControl {
public:
    PillToggleControl(const framework::IRECT& bounds, int paramIdx, std::string offText, std::string onText,
                      const framework::IText& style, float dotSize, framework::IColor accent, bool inverted);

    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;

    bool isLit() const { return (GetValue() > 0.5) != inverted_; }

private:
    framework::IColor fill_{255, 20, 20, 20};
    framework::IColor unlitOutline_{56, 250, 250, 250};
    framework::IColor litOutline_{107, 250, 250, 250};
    framework::IColor litDot_;
    framework::IColor unlitDot_{56, 250, 250, 250};
    std::string offText_;  // shown while the value is 0.5 or less
    std::string onText_;
    float dotSize_;
    bool inverted_;
};

}  // namespace editor
