#pragma once

#include "framework/graphics/IControl.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace editor {

// The value read-out under a knob: the parameter's display text and unit label, brighter under
// the mouse. A left click opens a text field with the value; what is typed is read by the
// parameter (the same rule as the host's text entry and the knob's prompt) and, when it means a
// value, becomes the parameter's value as one host edit.
class ValueEntryControl : public framework::IControl {
public:
    static constexpr int kMaxEntryLength = 24;
    // The text field's size in base pixels.
    static constexpr float kEntryWidth = 84.f;
    static constexpr float kEntryHeight = 18.f;

    ValueEntryControl(const framework::IRECT& bounds, int paramIdx, const framework::IText& style);

    void Draw(framework::Canvas& g) override;
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnTextEntryCompletion(const std::optional<std::string>& text) override;

    // The text the control shows for the parameter's current value.
    std::string valueText() const;

private:
    framework::IColor background_{0, 0, 0, 0};
    framework::IColor normalColour_;
    framework::IColor hoverColour_{255, 250, 250, 250};
    bool entryOpen_ = false;
};

}  // namespace editor
