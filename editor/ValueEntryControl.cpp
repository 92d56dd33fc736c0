/*
 * Shows a parameter's value with its unit and lets a left click replace it through a text field.
 * OnMouseDown opens the field and sets entryOpen_, which stops Draw from painting the read-out
 * beneath it. OnTextEntryCompletion closes the field and, when the parameter can read the text,
 * applies the value inside one begin/end host-change pair.
 */
#include "editor/ValueEntryControl.h"

#include "framework/Parameter.h"
#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>

namespace editor {

using framework::Canvas;
using framework::IMouseMod;
using framework::IRECT;

ValueEntryControl::ValueEntryControl(const framework::IRECT& bounds, int paramIdx, const framework::IText& style)
    : IControl(bounds, paramIdx), normalColour_(style.color) {
    text_ = style;
}

std::string ValueEntryControl::valueText() const {
    const framework::Parameter* param = GetParam();
    if (!param) return {};
    // The normalized value is mapped into the parameter's range before formatting, and the label
    // follows after a space.
    return param->displayText(param->fromNormalized(GetValue())) + " " + param->label();
}

void ValueEntryControl::Draw(Canvas& g) {
    g.FillRect(background_, GetRECT());
    if (entryOpen_) return;  // the text field covers the read-out
    g.DrawText(text_.WithColor(GetMouseIsOver() ? hoverColour_ : normalColour_), valueText(), GetRECT());
}

void ValueEntryControl::OnMouseDown(float, float, const IMouseMod& mod) {
    const framework::Parameter* param = GetParam();
    // Only a left click, with a parameter and a UI present, opens the field.
    if (!mod.L || !param || !GetUI()) return;
    entryOpen_ = true;
    // A field the size of a value, not of the whole read-out, centred on it.
    const IRECT field = GetRECT().GetCentredBox(std::min(kEntryWidth, GetRECT().W()), kEntryHeight);
    // The field starts with the display text alone, without the unit label.
    GetUI()->CreateTextEntry(*this, text_, field, param->displayText(param->fromNormalized(GetValue())),
                             kMaxEntryLength);
    SetDirty(false);
}

void ValueEntryControl::OnTextEntryCompletion(const std::optional<std::string>& text) {
    // The field is closed whatever the outcome, so the read-out returns even when the entry is
    // cancelled or rejected.
    entryOpen_ = false;
    SetDirty(false);
    const framework::Parameter* param = GetParam();
    if (!text || !param) return;
    const std::optional<double> typed = param->fromText(*text);
    // Text the parameter cannot read leaves the value unchanged.
    if (!typed) return;
    BeginInformHostOfParamChange();
    SetValue(param->toNormalized(*typed));
    SetDirty(true);
    EndInformHostOfParamChange();
}

}  // namespace editor
