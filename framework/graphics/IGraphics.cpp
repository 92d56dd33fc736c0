#include "framework/graphics/IGraphics.h"

#include "framework/EditorDelegate.h"
#include "framework/Parameter.h"
#include "framework/graphics/GraphicsResources.h"
#include "framework/graphics/Overlays.h"

#include <algorithm>
#include <cmath>

namespace framework {

// ---- OffscreenImage --------------------------------------------------------------------------

IColor OffscreenImage::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    const int a = static_cast<int>(p >> 24);
    if (a == 0) return {0, 0, 0, 0};
    const auto channel = [a](uint32_t premultiplied) {
        return std::min(
            255, static_cast<int>((premultiplied * 255 + static_cast<uint32_t>(a) / 2) / static_cast<uint32_t>(a)));
    };
    return {a, channel((p >> 16) & 0xFF), channel((p >> 8) & 0xFF), channel(p & 0xFF)};
}

// ---- Construction ----------------------------------------------------------------------------

IGraphics::IGraphics(EditorDelegate& delegate, int baseWidth, int baseHeight, int fps, float drawScale)
    : delegate_(delegate), width_(baseWidth), height_(baseHeight), fps_(fps),
      drawScale_(drawScale > 0.f ? drawScale : 1.f), measuringCanvas_(CreateMeasuringCanvas(fonts_)) {}

IGraphics::~IGraphics() {
    // Destruction never needs memory and tells no one: the view settled the overlay and the open
    // gesture before, and nothing is left to redraw. The controls go first (moved out, so one
    // whose destructor asks for controls sees none), while the context they point to still stands.
    overlay_.reset();
    keyHandler_ = nullptr;
    mouseOver_ = nullptr;
    captured_ = nullptr;
    const std::vector<std::unique_ptr<IControl>> removed = std::move(controls_);
}

int IGraphics::WindowWidth() const {
    return static_cast<int>(std::lround(static_cast<float>(width_) * GetTotalScale()));
}
int IGraphics::WindowHeight() const {
    return static_cast<int>(std::lround(static_cast<float>(height_) * GetTotalScale()));
}

void IGraphics::SetScreenScale(float scale) {
    if (scale <= 0.f || scale == screenScale_) return;
    screenScale_ = scale;
    SetAllControlsDirty();
}

void IGraphics::Resize(int baseWidth, int baseHeight, float drawScale, bool platformResize) {
    if (baseWidth <= 0 || baseHeight <= 0 || drawScale <= 0.f) return;
    width_ = baseWidth;
    height_ = baseHeight;
    drawScale_ = drawScale;
    SetAllControlsDirty();
    if (platformResize && platform_) platform_->RequestResize(WindowWidth(), WindowHeight());
}

void IGraphics::EnableMouseOver(bool enable) {
    mouseOverEnabled_ = enable;
    if (!enable) SetMouseOverControl(nullptr, 0.f, 0.f, {});
}

// ---- Controls --------------------------------------------------------------------------------

IControl* IGraphics::AttachControl(std::unique_ptr<IControl> control, int tag, const std::string& group) {
    IControl* raw = control.get();
    controls_.push_back(std::move(control));
    raw->Attach(*this, tag, group);
    raw->SetDirty(false);
    InvalidateBackground();
    return raw;
}

void IGraphics::AttachPanelBackground(IColor color) {
    backgroundColor_ = color;
    AttachControl(std::make_unique<IPanelControl>(
        IRECT(0.f, 0.f, static_cast<float>(width_), static_cast<float>(height_)), color));
}

IControl* IGraphics::GetControl(int index) const {
    if (index < 0 || index >= NControls()) return nullptr;
    return controls_[static_cast<size_t>(index)].get();
}

IControl* IGraphics::GetControlWithTag(int tag) const {
    if (tag == kNoTag) return nullptr;
    for (const auto& control : controls_)
        if (control->GetTag() == tag) return control.get();
    return nullptr;
}

void IGraphics::ForControlInGroup(const std::string& group, const std::function<void(IControl&)>& visit) const {
    for (const auto& control : controls_)
        if (control->GetGroup() == group) visit(*control);
}

void IGraphics::ForAllControls(const std::function<void(IControl&)>& visit) const {
    for (const auto& control : controls_)
        visit(*control);
}

void IGraphics::ForgetControl(const IControl* control) {
    if (mouseOver_ == control) mouseOver_ = nullptr;
    if (captured_ == control) captured_ = nullptr;
    if (overlay_ && overlay_->owner == control) {
        const bool focus = overlay_->TakesKeyboardFocus();
        Invalidate(overlay_->Bounds());
        overlay_.reset();
        if (focus && platform_) platform_->SetKeyboardFocus(false);
    }
}

void IGraphics::RemoveAllControls() {
    // Moved out first, so a control's destructor that asks for controls sees none.
    std::vector<std::unique_ptr<IControl>> removed = std::move(controls_);
    controls_.clear();
    keyHandler_ = nullptr;
    for (const auto& control : removed) {
        ForgetControl(control.get());
        control->EndAllGestures();
    }
    removed.clear();
    InvalidateBackground();
    Invalidate({0.f, 0.f, static_cast<float>(width_), static_cast<float>(height_)});
}

void IGraphics::SetAllControlsDirty() {
    for (const auto& control : controls_)
        control->SetDirty(false);
    InvalidateBackground();
    Invalidate({0.f, 0.f, static_cast<float>(width_), static_cast<float>(height_)});
}

void IGraphics::UpdateControlsFromParameters() {
    for (const auto& control : controls_)
        if (const Parameter* param = control->GetParam()) control->SetValueFromDelegate(param->normalizedValue());
}

void IGraphics::SendParameterValueFromDelegate(int paramIdx, double normalized) {
    if (paramIdx < 0) return;
    for (const auto& control : controls_)
        if (control->GetParamIdx() == paramIdx) control->SetValueFromDelegate(normalized);
}

void IGraphics::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data) {
    IControl* control = GetControlWithTag(ctrlTag);
    if (control && !control->IsDisabled()) control->OnMsgFromDelegate(msgTag, dataSize, data);
}

// ---- Resources -------------------------------------------------------------------------------

bool IGraphics::LoadFont(const std::string& fontName, const std::string& resourceName) {
    const LoadedFont* font = LoadFontResource(resourceName);
    if (!font) return false;
    fonts_[fontName] = font;
    return true;
}

ISVG IGraphics::LoadSVG(const std::string& resourceName, const std::string& stylesheet) {
    return LoadSVGResource(resourceName, stylesheet);
}

float IGraphics::MeasureText(const IText& text, const std::string& str) const {
    return measuringCanvas_->MeasureText(text, str);
}

std::string IGraphics::FitWithEllipsis(const IText& text, const std::string& str, float width) const {
    return measuringCanvas_->FitWithEllipsis(text, str, width);
}

// ---- Interaction -----------------------------------------------------------------------------

ECursor IGraphics::SetMouseCursor(ECursor cursor) {
    const ECursor previous = cursor_;
    cursor_ = cursor;
    if (platform_ && cursor != previous) platform_->ShowCursor(cursor);
    return previous;
}

void IGraphics::OpenOverlay(std::unique_ptr<Overlay> overlay) {
    CloseOverlays();
    cursorOutsideOverlay_ = cursor_;
    overlay_ = std::move(overlay);
    Invalidate(overlay_->Bounds());
    if (overlay_->TakesKeyboardFocus() && platform_) platform_->SetKeyboardFocus(true);
    ShowOverlayCursor(lastMouseX_, lastMouseY_);
}

void IGraphics::ShowOverlayCursor(float x, float y) {
    SetMouseCursor(overlay_->EditsText() && overlay_->Bounds().Contains(x, y) ? ECursor::IBeam : cursorOutsideOverlay_);
}

void IGraphics::FinishOverlay(bool cancel, bool redraw) {
    if (!overlay_) return;
    std::unique_ptr<Overlay> done = std::move(overlay_);
    SetMouseCursor(cursorOutsideOverlay_);
    if (redraw) Invalidate(done->Bounds());
    if (done->TakesKeyboardFocus() && platform_) platform_->SetKeyboardFocus(false);
    if (cancel) done->Cancel();
    done->Finish();
}

void IGraphics::CloseOverlays() { FinishOverlay(true, true); }

void IGraphics::SettleBeforeClose() {
    EndMouseGesture();
    FinishOverlay(true, false);
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial,
                                int maxLength) {
    auto overlay =
        MakeTextEntry(*this, text, bounds, initial, maxLength,
                      [&control](const std::optional<std::string>& result) { control.OnTextEntryCompletion(result); });
    overlay->owner = &control;
    OpenOverlay(std::move(overlay));
}

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor) {
    auto overlay = MakePopupMenu(*this, menu, nullptr, anchor,
                                 [&control](IPopupMenu* chosen) { control.OnPopupMenuSelection(chosen); });
    overlay->owner = &control;
    OpenOverlay(std::move(overlay));
}

void IGraphics::ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxButtons buttons,
                               std::function<void(MessageBoxResult)> completion) {
    OpenOverlay(MakeMessageBox(*this, caption, text, buttons, std::move(completion)));
}

void IGraphics::PromptUserInput(IControl& control, const IRECT& bounds) {
    const Parameter* param = control.GetParam();
    if (!param) return;
    const auto apply = [&control](double value) {
        const Parameter* p = control.GetParam();
        if (!p) return;
        control.SetValue(p->toNormalized(p->constrain(value)));
        control.SetDirty(true);
    };
    if (!param->displayTexts().empty()) {
        auto menu = std::make_unique<IPopupMenu>();
        const int current = static_cast<int>(std::lround(param->value() - param->minimum()));
        for (size_t i = 0; i < param->displayTexts().size(); ++i)
            menu->AddItem(param->displayTexts()[i], static_cast<int>(i) == current);
        IPopupMenu& items = *menu;
        auto overlay = MakePopupMenu(*this, items, std::move(menu), bounds, [&control, apply](IPopupMenu* chosen) {
            const Parameter* p = control.GetParam();
            if (chosen && p && chosen->GetChosenItemIdx() >= 0) apply(p->minimum() + chosen->GetChosenItemIdx());
        });
        overlay->owner = &control;
        OpenOverlay(std::move(overlay));
        return;
    }
    const IRECT field = bounds.GetCentredBox(40.f, 16.f);
    auto overlay = MakeTextEntry(*this, control.GetText(), field, param->displayText(), 24,
                                 [&control, apply](const std::optional<std::string>& typed) {
                                     if (!typed) return;
                                     const Parameter* p = control.GetParam();
                                     if (!p) return;
                                     if (const std::optional<double> value = p->fromText(*typed)) apply(*value);
                                 });
    overlay->owner = &control;
    OpenOverlay(std::move(overlay));
}

// ---- Events ----------------------------------------------------------------------------------

IControl* IGraphics::ControlAt(float x, float y) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        IControl* control = it->get();
        if (!control->IsHidden() && !control->GetIgnoreMouse() && !control->IsDisabled() && control->IsHit(x, y))
            return control;
    }
    return nullptr;
}

void IGraphics::SetMouseOverControl(IControl* control, float x, float y, const IMouseMod& mod) {
    if (control != mouseOver_) {
        IControl* previous = mouseOver_;
        mouseOver_ = control;
        if (previous) previous->OnMouseOut();
    }
    if (mouseOver_) mouseOver_->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    lastMouseX_ = x;
    lastMouseY_ = y;
    if (overlay_) {
        if (overlay_->OnMouseDown(*this, x, y) == Overlay::Result::Close)
            FinishOverlay(false, true);
        else
            Invalidate(overlay_->Bounds());
        return;
    }
    if (IControl* control = BeginMouseGesture(x, y)) control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    lastMouseX_ = x;
    lastMouseY_ = y;
    if (overlay_) {
        // The first press opened what is open now. A text field over the parameter control that
        // opened it gives way to the double click (a value read-out returns to its default);
        // inside any other overlay the press is a press; outside it, it is swallowed, so the
        // overlay does not close as soon as it opened.
        IControl* owner = const_cast<IControl*>(overlay_->owner);
        if (owner && overlay_->EditsText() && owner->GetParam() && owner->IsHit(x, y)) {
            FinishOverlay(true, true);
        } else {
            if (overlay_->Bounds().Contains(x, y)) OnMouseDown(x, y, mod);
            return;
        }
    }
    if (IControl* control = BeginMouseGesture(x, y)) control->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
    lastMouseX_ = x;
    lastMouseY_ = y;
    if (captured_) {
        IControl* control = captured_;
        control->OnMouseUp(x, y, mod);
        EndMouseGesture();
    }
    if (!overlay_ && mouseOverEnabled_) SetMouseOverControl(ControlAt(x, y), x, y, mod);
}

IControl* IGraphics::BeginMouseGesture(float x, float y) {
    EndMouseGesture();
    captured_ = ControlAt(x, y);
    if (captured_) captured_->StartMouseGesture();
    return captured_;
}

void IGraphics::EndMouseGesture() {
    if (!captured_) return;
    IControl* control = captured_;
    captured_ = nullptr;
    control->EndMouseGesture();
}

void IGraphics::OnMouseMove(float x, float y, const IMouseMod& mod) {
    const float dX = x - lastMouseX_;
    const float dY = y - lastMouseY_;
    lastMouseX_ = x;
    lastMouseY_ = y;
    if (overlay_) {
        overlay_->OnMouseMove(*this, x, y);
        ShowOverlayCursor(x, y);
        return;
    }
    if (captured_ && (mod.L || mod.R)) {
        captured_->OnMouseDrag(x, y, dX, dY, mod);
        return;
    }
    if (mouseOverEnabled_) SetMouseOverControl(ControlAt(x, y), x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    if (overlay_) {
        overlay_->OnMouseWheel(*this, d);
        return;
    }
    if (IControl* control = ControlAt(x, y)) control->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseLeave() {
    if (!overlay_) SetMouseOverControl(nullptr, 0.f, 0.f, {});
}

bool IGraphics::OnKeyDown(const IKeyPress& key) {
    if (!overlay_) return keyHandler_ && keyHandler_(key);
    switch (overlay_->OnKeyDown(*this, key)) {
    case Overlay::Result::Ignored:
        return false;
    case Overlay::Result::Keep:
        Invalidate(overlay_->Bounds());
        return true;
    case Overlay::Result::Close:
        FinishOverlay(false, true);
        return true;
    }
    return false;
}

void IGraphics::OnFocusLost() {
    if (overlay_ && overlay_->EditsText()) FinishOverlay(true, true);
}

// ---- Rendering -------------------------------------------------------------------------------

bool IGraphics::CollectDirtyAreas(std::vector<IRECT>& pixelAreas) {
    return compositor_.CollectDirtyAreas(controls_, Grid(), pixelAreas);
}

bool IGraphics::IsDirty(IRECT& area) {
    std::vector<IRECT> areas;
    area = {};
    if (!CollectDirtyAreas(areas)) return false;
    const float scale = GetTotalScale();
    for (const IRECT& box : areas)
        area = area.Union({box.L / scale, box.T / scale, box.R / scale, box.B / scale});
    return true;
}

void IGraphics::DrawAreas(PixelBuffer& target, const std::vector<IRECT>& pixelAreas) {
    const PixelGrid grid = Grid();
    compositor_.DrawAreas(
        target, controls_, grid, fonts_,
        [&](Canvas& canvas, const IRECT& pixelArea) {
            if (overlay_ && grid.PixelBox(overlay_->Bounds()).Intersects(pixelArea)) overlay_->Draw(canvas);
        },
        pixelAreas);
}

OffscreenImage IGraphics::RenderOffscreen() {
    PixelBuffer pixels;
    pixels.Resize(WindowWidth(), WindowHeight());
    const IRECT whole = PixelBox({0.f, 0.f, static_cast<float>(width_), static_cast<float>(height_)});
    if (!whole.Empty()) DrawAreas(pixels, {whole});
    OffscreenImage image;
    image.width = pixels.width;
    image.height = pixels.height;
    image.pixels = std::move(pixels.pixels);
    // Every pixel of the window is opaque: the background covers it.
    for (uint32_t& pixel : image.pixels)
        pixel |= 0xFF000000u;
    return image;
}

bool FillOutsideEditor(PixelBuffer& buffer, const IGraphics& graphics) {
    if (buffer.pixels.empty()) return false;
    const int width = buffer.width;
    const int height = buffer.height;
    const int editorWidth = graphics.WindowWidth();
    const int editorHeight = graphics.WindowHeight();
    if (editorWidth >= width && editorHeight >= height) return false;
    const IColor colour = graphics.GetBackgroundColor();
    const uint32_t pixel =
        static_cast<uint32_t>(colour.R) << 16 | static_cast<uint32_t>(colour.G) << 8 | static_cast<uint32_t>(colour.B);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = buffer.Row(y);
        std::fill(row + (y < editorHeight ? std::min(width, editorWidth) : 0), row + width, pixel);
    }
    return true;
}

}  // namespace framework
