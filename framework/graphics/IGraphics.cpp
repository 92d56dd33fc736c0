#include "framework/graphics/IGraphics.h"

#include "framework/EditorDelegate.h"
#include "framework/Parameter.h"
#include "framework/Text.h"
#include "framework/graphics/CairoGeometry.h"
#include "framework/graphics/GraphicsResources.h"
#include "framework/graphics/Overlays.h"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace framework {

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;

void setColor(cairo_t* cr, const IColor& c) {
    cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

// Our angles: 0 points up and angles grow clockwise. Cairo's: 0 points right, and with the y
// axis pointing down they grow clockwise too.
double cairoAngle(float degrees) { return (toCairo(degrees) - 90.0) * kDegrees; }

void moveTo(cairo_t* cr, float x, float y) { cairo_move_to(cr, toCairo(x), toCairo(y)); }
void lineTo(cairo_t* cr, float x, float y) { cairo_line_to(cr, toCairo(x), toCairo(y)); }

void rectPath(cairo_t* cr, const CairoRect& r) { cairo_rectangle(cr, r.left, r.top, r.width(), r.height()); }

void roundRectPath(cairo_t* cr, const CairoRect& r, float cornerRadius) {
    const double radius = std::clamp(toCairo(cornerRadius), 0.0, 0.5 * std::min(r.width(), r.height()));
    const double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right - radius, r.top + radius, radius, -0.5 * pi, 0.0);
    cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0.0, 0.5 * pi);
    cairo_arc(cr, r.left + radius, r.bottom - radius, radius, 0.5 * pi, pi);
    cairo_arc(cr, r.left + radius, r.top + radius, radius, pi, 1.5 * pi);
    cairo_close_path(cr);
}

void ellipsePath(cairo_t* cr, const CairoRect& r) {
    if (r.width() <= 0.0 || r.height() <= 0.0) return;
    cairo_save(cr);
    cairo_translate(cr, r.centreX(), r.centreY());
    cairo_scale(cr, 0.5 * r.width(), 0.5 * r.height());
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(cr);
}

void stroke(cairo_t* cr, const IColor& color, float thickness) {
    setColor(cr, color);
    cairo_set_line_width(cr, toCairo(thickness));
    cairo_stroke(cr);
}

void fill(cairo_t* cr, const IColor& color) {
    setColor(cr, color);
    cairo_fill(cr);
}

}  // namespace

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

bool OffscreenImage::WritePng(const std::string& path) const {
    if (width <= 0 || height <= 0) return false;
    const int stride = width * 4;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != stride) return false;
    // Cairo only reads the pixels here; the surface never outlives this call.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())),
                                            CAIRO_FORMAT_ARGB32, width, height, stride);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// ---- Construction ----------------------------------------------------------------------------

IGraphics::IGraphics(EditorDelegate& delegate, int baseWidth, int baseHeight, int fps, float drawScale)
    : delegate_(delegate), width_(baseWidth), height_(baseHeight), fps_(fps),
      drawScale_(drawScale > 0.f ? drawScale : 1.f) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    measureContext_ = cairo_create(surface);
    cairo_surface_destroy(surface);
}

IGraphics::~IGraphics() {
    overlay_.reset();
    RemoveAllControls();
    cairo_destroy(measureContext_);
    if (background_) cairo_surface_destroy(background_);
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

const LoadedFont* IGraphics::FindFont(const std::string& name) const {
    const auto found = fonts_.find(name);
    return found == fonts_.end() ? nullptr : found->second;
}

void IGraphics::SetFontOn(cairo_t* cr, const IText& text) const {
    // A font that was never loaded falls back to the plug-in's fallback face rather than to the
    // system's fonts, so text looks the same on every machine.
    const LoadedFont* font = FindFont(text.font);
    if (!font) font = LoadFallbackFont();
    if (font) cairo_set_font_face(cr, font->face);
    cairo_set_font_size(cr, toCairo(text.size * (font ? font->emPerStyleSize : 1.f)));
    // Unhinted metrics, so text measures the same at every scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// ---- Drawing ---------------------------------------------------------------------------------

void IGraphics::FillRect(const IColor& color, const IRECT& r) {
    if (!cr_) return;
    rectPath(cr_, CairoRect(r));
    fill(cr_, color);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& r, float thickness) {
    if (!cr_) return;
    rectPath(cr_, CairoRect(r));
    stroke(cr_, color, thickness);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& r, float cornerRadius) {
    if (!cr_) return;
    roundRectPath(cr_, CairoRect(r), cornerRadius);
    fill(cr_, color);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& r, float cornerRadius, float thickness) {
    if (!cr_) return;
    roundRectPath(cr_, CairoRect(r), cornerRadius);
    stroke(cr_, color, thickness);
}

void IGraphics::FillEllipse(const IColor& color, const IRECT& r) {
    if (!cr_) return;
    ellipsePath(cr_, CairoRect(r));
    fill(cr_, color);
}

void IGraphics::DrawEllipse(const IColor& color, const IRECT& r, float thickness) {
    if (!cr_) return;
    ellipsePath(cr_, CairoRect(r));
    stroke(cr_, color, thickness);
}

void IGraphics::FillCircle(const IColor& color, float cx, float cy, float radius) {
    FillEllipse(color, {cx - radius, cy - radius, cx + radius, cy + radius});
}

void IGraphics::DrawCircle(const IColor& color, float cx, float cy, float radius, float thickness) {
    DrawEllipse(color, {cx - radius, cy - radius, cx + radius, cy + radius}, thickness);
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3) {
    if (!cr_) return;
    moveTo(cr_, x1, y1);
    lineTo(cr_, x2, y2);
    lineTo(cr_, x3, y3);
    cairo_close_path(cr_);
    fill(cr_, color);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, float thickness) {
    if (!cr_) return;
    moveTo(cr_, x1, y1);
    lineTo(cr_, x2, y2);
    stroke(cr_, color, thickness);
}

void IGraphics::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, float thickness) {
    if (!cr_ || a2 <= a1 || r <= 0.f) return;
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, toCairo(cx), toCairo(cy), toCairo(r), cairoAngle(a1), cairoAngle(a2));
    stroke(cr_, color, thickness);
}

void IGraphics::DrawRadialLine(const IColor& color, float cx, float cy, float angle, float rMin, float rMax,
                               float thickness) {
    const double a = static_cast<double>(angle) * kDegrees;
    const auto x = [&](float radius) { return cx + radius * static_cast<float>(std::sin(a)); };
    const auto y = [&](float radius) { return cy - radius * static_cast<float>(std::cos(a)); };
    DrawLine(color, x(rMin), y(rMin), x(rMax), y(rMax), thickness);
}

void IGraphics::DrawText(const IText& text, const std::string& utf8, const IRECT& r) {
    if (!cr_ || utf8.empty()) return;
    // Cairo puts its context into a lasting error state on invalid UTF-8.
    const std::string str = framework::toValidUtf8(utf8);
    cairo_save(cr_);
    SetFontOn(cr_, text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, str.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    const double width = extents.x_advance;
    const CairoRect box(r);
    double x = box.left;
    if (text.align == EAlign::Center)
        x = 0.5 * (box.left + box.right - width);
    else if (text.align == EAlign::Far)
        x = box.right - width;
    double y = 0.5 * (box.top + box.bottom + font.ascent - font.descent);
    if (text.valign == EVAlign::Top)
        y = box.top + font.ascent;
    else if (text.valign == EVAlign::Bottom)
        y = box.bottom - font.descent;
    cairo_move_to(cr_, x, y);
    setColor(cr_, text.color);
    cairo_show_text(cr_, str.c_str());
    cairo_new_path(cr_);
    cairo_restore(cr_);
}

float IGraphics::MeasureText(const IText& text, const std::string& utf8) const {
    if (utf8.empty()) return 0.f;
    const std::string str = framework::toValidUtf8(utf8);
    SetFontOn(measureContext_, text);
    cairo_text_extents_t extents;
    cairo_text_extents(measureContext_, str.c_str(), &extents);
    return static_cast<float>(extents.x_advance);
}

std::string IGraphics::FitWithEllipsis(const IText& text, const std::string& str, float width) const {
    if (MeasureText(text, str) <= width) return str;
    static const std::string ellipsis = "\xE2\x80\xA6";  // U+2026
    // Where each character starts; the widths of the prefixes grow with their length, so the
    // longest that fits is found by halving.
    std::vector<size_t> starts;
    for (size_t i = 0; i < str.size(); ++i)
        if (!isUtf8Continuation(str[i])) starts.push_back(i);
    size_t fits = 0;  // characters kept
    size_t tooMany = starts.size();
    while (tooMany - fits > 1) {
        const size_t middle = (fits + tooMany) / 2;
        if (MeasureText(text, str.substr(0, starts[middle]) + ellipsis) <= width)
            fits = middle;
        else
            tooMany = middle;
    }
    return (fits == 0 ? std::string() : str.substr(0, starts[fits])) + ellipsis;
}

void IGraphics::DrawSVG(const ISVG& svg, const IRECT& r) {
    if (cr_ && svg.IsValid()) RenderSVG(svg, cr_, r);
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
    overlay_ = std::move(overlay);
    Invalidate(overlay_->Bounds());
    if (overlay_->TakesKeyboardFocus() && platform_) platform_->SetKeyboardFocus(true);
}

void IGraphics::FinishOverlay(bool cancel) {
    if (!overlay_) return;
    std::unique_ptr<Overlay> done = std::move(overlay_);
    Invalidate(done->Bounds());
    if (done->TakesKeyboardFocus() && platform_) platform_->SetKeyboardFocus(false);
    if (cancel) done->Cancel();
    done->Finish();
}

void IGraphics::CloseOverlays() { FinishOverlay(true); }

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial,
                                int maxLength) {
    auto overlay =
        MakeTextEntry(text, bounds, initial, maxLength,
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
    auto overlay = MakeTextEntry(control.GetText(), field, param->displayText(), 24,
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
            FinishOverlay(false);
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
        if (owner && overlay_->TakesKeyboardFocus() && owner->GetParam() && owner->IsHit(x, y)) {
            FinishOverlay(true);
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
    if (!overlay_) return false;
    switch (overlay_->OnKeyDown(*this, key)) {
    case Overlay::Result::Ignored:
        return false;
    case Overlay::Result::Keep:
        Invalidate(overlay_->Bounds());
        return true;
    case Overlay::Result::Close:
        FinishOverlay(false);
        return true;
    }
    return false;
}

void IGraphics::OnFocusLost() {
    if (overlay_ && overlay_->TakesKeyboardFocus()) FinishOverlay(true);
}

// ---- Rendering -------------------------------------------------------------------------------

void IGraphics::Invalidate(const IRECT& area) {
    if (!area.Empty()) forcedDirty_.push_back(area);
}

IRECT IGraphics::PixelBox(const IRECT& r) const {
    const float scale = GetTotalScale();
    const IRECT box{std::floor(r.L * scale), std::floor(r.T * scale), std::ceil(r.R * scale), std::ceil(r.B * scale)};
    return box.Intersect({0.f, 0.f, static_cast<float>(WindowWidth()), static_cast<float>(WindowHeight())});
}

bool IGraphics::CollectDirtyAreas(std::vector<IRECT>& pixelAreas) {
    pixelAreas.clear();
    const auto add = [&](const IRECT& area) {
        const IRECT box = PixelBox(area);
        if (!box.Empty()) pixelAreas.push_back(box);
    };
    // Controls first: asking a control may invalidate areas (a pill that moves the title).
    for (const auto& control : controls_)
        if (!control->IsHidden() && control->IsDirty()) add(control->GetRECT());
    for (const IRECT& area : forcedDirty_)
        add(area);
    // Overlapping areas become one, so no pixel is drawn twice; far-apart ones stay apart.
    for (size_t i = 0; i < pixelAreas.size();) {
        bool merged = false;
        for (size_t j = i + 1; j < pixelAreas.size(); ++j) {
            if (!pixelAreas[i].Intersects(pixelAreas[j])) continue;
            pixelAreas[i] = pixelAreas[i].Union(pixelAreas[j]);
            pixelAreas.erase(pixelAreas.begin() + static_cast<std::ptrdiff_t>(j));
            merged = true;
            break;
        }
        if (!merged)
            ++i;
        else
            i = 0;
    }
    return !pixelAreas.empty();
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

void IGraphics::UpdateBackground() {
    const int width = WindowWidth();
    const int height = WindowHeight();
    if (background_ && (cairo_image_surface_get_width(background_) != width ||
                        cairo_image_surface_get_height(background_) != height)) {
        cairo_surface_destroy(background_);
        background_ = nullptr;
    }
    if (background_ && backgroundValid_) return;
    if (!background_) background_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(background_);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_paint(cr);
    const float scale = GetTotalScale();
    cairo_scale(cr, toCairo(scale), toCairo(scale));
    cr_ = cr;
    foregroundBoxes_.clear();
    for (const auto& control : controls_) {
        control->inBackground_ = false;
        if (control->IsHidden()) continue;
        const IRECT box = PixelBox(control->GetRECT());
        const bool behindForeground = std::any_of(foregroundBoxes_.begin(), foregroundBoxes_.end(),
                                                  [&](const IRECT& front) { return front.Intersects(box); });
        if (!behindForeground) {
            control->inBackground_ = true;
            cairo_save(cr);
            rectPath(cr, CairoRect(control->GetRECT()));
            cairo_clip(cr);
            control->DrawBackground(*this);
            cairo_restore(cr);
        }
        if (behindForeground || control->DrawsForeground()) foregroundBoxes_.push_back(box);
    }
    cr_ = nullptr;
    cairo_destroy(cr);
    cairo_surface_flush(background_);
    backgroundValid_ = true;
}

void IGraphics::DrawAreas(cairo_t* cr, const std::vector<IRECT>& pixelAreas) {
    if (!pixelAreas.empty()) UpdateBackground();
    const float scale = GetTotalScale();
    for (const IRECT& area : pixelAreas) {
        cairo_save(cr);
        rectPath(cr, CairoRect(area));
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, background_, 0.0, 0.0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, toCairo(scale), toCairo(scale));
        cr_ = cr;
        for (const auto& control : controls_) {
            if (control->IsHidden() || (control->inBackground_ && !control->DrawsForeground())) continue;
            if (!PixelBox(control->GetRECT()).Intersects(area)) continue;
            cairo_save(cr);
            rectPath(cr, CairoRect(control->GetRECT()));
            cairo_clip(cr);
            if (!control->inBackground_) control->DrawBackground(*this);
            control->Draw(*this);
            cairo_restore(cr);
        }
        if (overlay_ && PixelBox(overlay_->Bounds()).Intersects(area)) overlay_->Draw(*this);
        cr_ = nullptr;
        cairo_restore(cr);
    }
    for (const auto& control : controls_)
        control->ClearDirty();
    forcedDirty_.clear();
}

void IGraphics::Draw(cairo_t* cr, const IRECT& area) {
    const IRECT box = PixelBox(area);
    if (box.Empty()) return;
    DrawAreas(cr, {box});
}

OffscreenImage IGraphics::RenderOffscreen() {
    OffscreenImage image;
    image.width = WindowWidth();
    image.height = WindowHeight();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t* cr = cairo_create(surface);
    Draw(cr, {0.f, 0.f, static_cast<float>(width_), static_cast<float>(height_)});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height && data; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        std::copy(row, row + image.width, image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
    }
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace framework
