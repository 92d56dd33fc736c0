#include "framework/graphics/IControl.h"

#include "framework/EditorDelegate.h"
#include "framework/Parameter.h"
#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>

namespace framework {

IControl::IControl(const IRECT& bounds, int paramIdx) : rect_(bounds), targetRect_(bounds), paramIdx_(paramIdx) {}

IControl::~IControl() = default;

void IControl::Attach(ControlHost& ui, int tag, std::string group) {
    ui_ = &ui;
    tag_ = tag;
    group_ = std::move(group);
    if (const Parameter* param = GetParam()) value_ = param->normalizedValue();
    OnAttached();
}

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}

void IControl::OnMouseDblClick(float, float, const IMouseMod&) {
    // Without a parameter the second press is swallowed: the first one already acted, and acting
    // twice would skip a confirmation or undo what it opened.
    if (!GetParam()) return;
    SetValueToDefault();
    SetDirty(true);
}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
    if (!mouseIsOver_) {
        mouseIsOver_ = true;
        SetDirty(false);
    }
}

void IControl::OnMouseOut() {
    if (mouseIsOver_) {
        mouseIsOver_ = false;
        SetDirty(false);
    }
}

void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}
void IControl::OnTextEntryCompletion(const std::optional<std::string>&) {}
void IControl::OnPopupMenuSelection(IPopupMenu*) {}
void IControl::OnMsgFromDelegate(int, int, const void*) {}

bool IControl::IsHit(float x, float y) const { return targetRect_.Contains(x, y); }

bool IControl::IsDirty() { return dirty_; }

void IControl::OnResize() {}

void IControl::DrawBackground(Canvas&) {}

void IControl::SetRECT(const IRECT& r) {
    rect_ = r;
    if (ui_) ui_->InvalidateBackground();
}

void IControl::SetTextStyle(const IText& text) {
    text_ = text;
    SetDirty(false);
}

void IControl::OnAttached() {}

const Parameter* IControl::GetParam() const {
    if (!ui_ || paramIdx_ < 0 || paramIdx_ >= ui_->GetDelegate().NParams()) return nullptr;
    return &ui_->GetDelegate().GetParam(paramIdx_);
}

EditorDelegate* IControl::GetDelegate() const { return ui_ ? &ui_->GetDelegate() : nullptr; }

void IControl::SetValue(double normalized) { value_ = std::clamp(normalized, 0.0, 1.0); }

void IControl::SetValueToDefault() {
    if (const Parameter* param = GetParam()) SetValue(param->toNormalized(param->defaultValue()));
}

void IControl::SetValueFromDelegate(double normalized) {
    if (normalized != value_) {
        SetValue(normalized);
        SetDirty(false);
    }
}

void IControl::SetDirty(bool informHost) {
    dirty_ = true;
    if (!DrawsForeground() && ui_) ui_->InvalidateBackground();
    if (informHost) SendValueToHost();
}

void IControl::SendValueToHost() {
    EditorDelegate* delegate = GetDelegate();
    if (!delegate || !GetParam()) return;
    if (inMouseGesture_ && !mouseGestureOpen_ && explicitGestures_ == 0) {
        delegate->BeginInformHostOfParamChange(paramIdx_);
        mouseGestureOpen_ = true;
    }
    const bool inGesture = mouseGestureOpen_ || explicitGestures_ > 0;
    if (!inGesture) delegate->BeginInformHostOfParamChange(paramIdx_);
    delegate->SendParameterValueFromUI(paramIdx_, value_);
    if (!inGesture) delegate->EndInformHostOfParamChange(paramIdx_);
}

void IControl::BeginInformHostOfParamChange() {
    EditorDelegate* delegate = GetDelegate();
    if (!delegate || !GetParam()) return;
    if (explicitGestures_++ == 0 && !mouseGestureOpen_) delegate->BeginInformHostOfParamChange(paramIdx_);
}

void IControl::EndInformHostOfParamChange() {
    EditorDelegate* delegate = GetDelegate();
    if (!delegate || !GetParam() || explicitGestures_ == 0) return;
    if (--explicitGestures_ == 0 && !mouseGestureOpen_) delegate->EndInformHostOfParamChange(paramIdx_);
}

void IControl::EndAllGestures() {
    EditorDelegate* delegate = GetDelegate();
    const bool open = mouseGestureOpen_ || explicitGestures_ > 0;
    inMouseGesture_ = false;
    mouseGestureOpen_ = false;
    explicitGestures_ = 0;
    if (open && delegate && GetParam()) delegate->EndInformHostOfParamChange(paramIdx_);
}

void IControl::EndMouseGesture() {
    inMouseGesture_ = false;
    if (!mouseGestureOpen_) return;
    mouseGestureOpen_ = false;
    EditorDelegate* delegate = GetDelegate();
    if (explicitGestures_ == 0 && delegate && GetParam()) delegate->EndInformHostOfParamChange(paramIdx_);
}

void IControl::SetTargetAndDrawRECTs(const IRECT& r) {
    if (ui_) ui_->Invalidate(rect_);
    rect_ = r;
    targetRect_ = r;
    if (ui_) ui_->InvalidateBackground();
    SetDirty(false);
    OnResize();
}

void IControl::Hide(bool hide) {
    if (hide == hidden_) return;
    hidden_ = hide;
    if (ui_) {
        ui_->Invalidate(rect_);
        ui_->InvalidateBackground();
    }
    SetDirty(false);
}

void IControl::SetDisabled(bool disabled) {
    if (disabled == disabled_) return;
    disabled_ = disabled;
    SetDirty(false);
}

void IControl::PromptUserInput(const IRECT& bounds) {
    if (ui_ && GetParam()) ui_->PromptUserInput(*this, bounds);
}

// ---- Stock controls ------------------------------------------------------------------------

void IPanelControl::DrawBackground(Canvas& g) { g.FillRect(color_, GetRECT()); }

ITextControl::ITextControl(const IRECT& bounds, std::string str, const IText& text, IColor background)
    : IControl(bounds), str_(std::move(str)), background_(background) {
    text_ = text;
}

void ITextControl::Draw(Canvas& g) {
    if (background_.A > 0) g.FillRect(background_, GetRECT());
    if (str_.empty()) return;
    if (str_ != fittedFor_ || GetRECT().W() != fittedWidth_) {
        fittedFor_ = str_;
        fittedWidth_ = GetRECT().W();
        fitted_ = g.FitWithEllipsis(text_, str_, fittedWidth_);
    }
    g.DrawText(text_, fitted_, GetRECT());
}

void ITextControl::SetTextStyle(const IText& text) {
    fittedWidth_ = -1.f;
    IControl::SetTextStyle(text);
}

void ITextControl::SetStr(std::string str) {
    if (str == str_) return;
    str_ = std::move(str);
    SetDirty(false);
}

void ISVGControl::DrawBackground(Canvas& g) { g.DrawSVG(svg_, GetRECT()); }

}  // namespace framework
