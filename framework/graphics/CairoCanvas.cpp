// The canvas drawn with Cairo: the only drawing code that knows the library.
#include "framework/graphics/Canvas.h"

#include "framework/Text.h"
#include "framework/graphics/CairoGeometry.h"
#include "framework/graphics/GraphicsResources.h"
#include "framework/graphics/IGraphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace framework {

namespace {

// Turns degrees into radians for Cairo; cairoAngle(0) gives (0 - 90) x kDegrees = -pi/2, Cairo's
// straight-up direction.
constexpr double kDegrees = std::numbers::pi / 180.0;

// IColor channels run 0 to 255 and Cairo's run 0 to 1, so A = 255 becomes 1.0 and A = 128 becomes
// about 0.502.
void setColor(cairo_t* cr, const IColor& c) {
    cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

// Our angles: 0 points up and angles grow clockwise. Cairo's: 0 points right, and with the y
// axis pointing down they grow clockwise too.
double cairoAngle(float degrees) { return (toCairo(degrees) - 90.0) * kDegrees; }

// Coordinates stay in base pixels; the scale set on the context in the constructor maps them to
// device pixels.
void moveTo(cairo_t* cr, float x, float y) { cairo_move_to(cr, toCairo(x), toCairo(y)); }
void lineTo(cairo_t* cr, float x, float y) { cairo_line_to(cr, toCairo(x), toCairo(y)); }

// Only adds a closed rectangle to the current path; the caller's fill or stroke draws it and
// consumes the path.
void rectPath(cairo_t* cr, const CairoRect& r) { cairo_rectangle(cr, r.left, r.top, r.width(), r.height()); }

void roundRectPath(cairo_t* cr, const CairoRect& r, float cornerRadius) {
    // The radius is kept between 0 and half the shorter side: a 40 x 20 box asked for 15 gets 10,
    // so its short ends become half circles, and a negative radius gives square corners.
    const double radius = std::clamp(toCairo(cornerRadius), 0.0, 0.5 * std::min(r.width(), r.height()));
    const double pi = std::numbers::pi;
    // A fresh sub-path keeps Cairo from drawing a line from any earlier current point to the first
    // arc.
    cairo_new_sub_path(cr);
    // The corners are traced clockwise (top-right, bottom-right, bottom-left, top-left), and Cairo
    // joins each arc's start to the previous arc's end with a straight edge.
    cairo_arc(cr, r.right - radius, r.top + radius, radius, -0.5 * pi, 0.0);
    cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0.0, 0.5 * pi);
    cairo_arc(cr, r.left + radius, r.bottom - radius, radius, 0.5 * pi, pi);
    cairo_arc(cr, r.left + radius, r.top + radius, radius, pi, 1.5 * pi);
    cairo_close_path(cr);
}

void ellipsePath(cairo_t* cr, const CairoRect& r) {
    // An empty box draws nothing, because a zero scale would make the matrix non-invertible and
    // put the context into an error state.
    if (r.width() <= 0.0 || r.height() <= 0.0) return;
    // The save and restore wrap only the stretch. The path keeps its shape after the restore, so a
    // later stroke uses the plain line width rather than one stretched with the ellipse.
    cairo_save(cr);
    cairo_translate(cr, r.centreX(), r.centreY());
    cairo_scale(cr, 0.5 * r.width(), 0.5 * r.height());
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(cr);
}

// Thickness is in base pixels and is scaled like the coordinates.
void stroke(cairo_t* cr, const IColor& color, float thickness) {
    setColor(cr, color);
    cairo_set_line_width(cr, toCairo(thickness));
    cairo_stroke(cr);
}

void fill(cairo_t* cr, const IColor& color) {
    setColor(cr, color);
    cairo_fill(cr);
}

// Each call builds a path and then fills or strokes it at once, so no path survives from one call
// to the next.
class CairoCanvas final : public Canvas {
public:
    // Takes the surface's reference. The context's user space is base pixels.
    CairoCanvas(cairo_surface_t* surface, float scale, const FontTable& fonts)
        : surface_(surface), cr_(cairo_create(surface)), scale_(toCairo(scale)), fonts_(fonts) {
        // With scale 2, a rectangle 10 base pixels wide covers 20 device pixels.
        cairo_scale(cr_, scale_, scale_);
    }
    ~CairoCanvas() override {
        // The context goes first. The flush then writes pending drawing into the pixels, and only
        // after that is the reference the canvas took released.
        cairo_destroy(cr_);
        cairo_surface_flush(surface_);
        cairo_surface_destroy(surface_);
    }
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void FillRect(const IColor& color, const IRECT& r) override {
        rectPath(cr_, CairoRect(r));
        fill(cr_, color);
    }
    void DrawRect(const IColor& color, const IRECT& r, float thickness) override {
        rectPath(cr_, CairoRect(r));
        stroke(cr_, color, thickness);
    }
    void FillRoundRect(const IColor& color, const IRECT& r, float cornerRadius) override {
        roundRectPath(cr_, CairoRect(r), cornerRadius);
        fill(cr_, color);
    }
    void DrawRoundRect(const IColor& color, const IRECT& r, float cornerRadius, float thickness) override {
        roundRectPath(cr_, CairoRect(r), cornerRadius);
        stroke(cr_, color, thickness);
    }
    void FillEllipse(const IColor& color, const IRECT& r) override {
        ellipsePath(cr_, CairoRect(r));
        fill(cr_, color);
    }
    void DrawEllipse(const IColor& color, const IRECT& r, float thickness) override {
        ellipsePath(cr_, CairoRect(r));
        stroke(cr_, color, thickness);
    }
    void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3) override {
        moveTo(cr_, x1, y1);
        lineTo(cr_, x2, y2);
        lineTo(cr_, x3, y3);
        cairo_close_path(cr_);
        fill(cr_, color);
    }
    void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, float thickness) override {
        moveTo(cr_, x1, y1);
        lineTo(cr_, x2, y2);
        stroke(cr_, color, thickness);
    }
    void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, float thickness) override {
        // Cairo would lift a smaller end angle by full turns and draw a near-complete circle, so
        // empty or reversed ranges draw nothing.
        if (a2 <= a1 || r <= 0.f) return;
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, toCairo(cx), toCairo(cy), toCairo(r), cairoAngle(a1), cairoAngle(a2));
        stroke(cr_, color, thickness);
    }

    void DrawText(const IText& text, const std::string& utf8, const IRECT& r) override {
        if (utf8.empty()) return;
        // Cairo puts its context into a lasting error state on invalid UTF-8.
        const std::string str = toValidUtf8(utf8);
        // The save and restore keep this text's font and colour from leaking into later drawing.
        cairo_save(cr_);
        setFont(text);
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, str.c_str(), &extents);
        cairo_font_extents_t font;
        cairo_font_extents(cr_, &font);
        const double width = extents.x_advance;
        const CairoRect box(r);
        double x = box.left;
        // Horizontal placement uses the advance width: a box from 0 to 100 with a width of 40
        // gives x = 30 when centred and x = 60 when far.
        if (text.align == EAlign::Center)
            x = 0.5 * (box.left + box.right - width);
        else if (text.align == EAlign::Far)
            x = box.right - width;
        // Centring puts the middle of ascent-plus-descent at the box's middle: a box from 0 to 20
        // with ascent 10 and descent 2 gives a baseline at 14.
        double y = 0.5 * (box.top + box.bottom + font.ascent - font.descent);
        if (text.valign == EVAlign::Top)
            y = box.top + font.ascent;
        else if (text.valign == EVAlign::Bottom)
            y = box.bottom - font.descent;
        cairo_move_to(cr_, x, y);
        setColor(cr_, text.color);
        cairo_show_text(cr_, str.c_str());
        // Clears the current point that show_text leaves behind, so the next shape does not start
        // joined to the text.
        cairo_new_path(cr_);
        cairo_restore(cr_);
    }

    float MeasureText(const IText& text, const std::string& utf8) override {
        // Empty text measures zero without touching the context.
        if (utf8.empty()) return 0.f;
        const std::string str = toValidUtf8(utf8);
        // Measured unscaled, so a text measures the same at every scale and on every canvas.
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        setFont(text);
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, str.c_str(), &extents);
        cairo_restore(cr_);
        return static_cast<float>(extents.x_advance);
    }

    void DrawSVG(const ISVG& svg, const IRECT& r) override {
        // An invalid SVG draws nothing.
        if (svg.IsValid()) RenderSVG(svg, cr_, r);
    }

    // Every push saves the state and must be matched by one PopClip; each clip intersects the
    // clips already active.
    void PushClip(const IRECT& r) override {
        cairo_save(cr_);
        rectPath(cr_, CairoRect(r));
        cairo_clip(cr_);
    }
    void PushPixelClip(const IRECT& pixels) override {
        cairo_save(cr_);
        // The rectangle is given in device pixels, so it is laid down without the scale. The scale
        // is then set again so later drawing stays in base pixels; at scale 2, pixels 0 to 20 clip
        // base 0 to 10.
        cairo_identity_matrix(cr_);
        rectPath(cr_, CairoRect(pixels));
        cairo_clip(cr_);
        cairo_scale(cr_, scale_, scale_);
    }
    // Restores the state saved by the matching push, removing its clip and any matrix changes made
    // there.
    void PopClip() override { cairo_restore(cr_); }

private:
    void setFont(const IText& text) {
        // A font that was never loaded falls back to the plug-in's fallback face rather than to
        // the system's fonts, so text looks the same on every machine.
        const auto found = fonts_.find(text.font);
        const LoadedFont* font = found == fonts_.end() ? LoadFallbackFont() : found->second;
        // If even the fallback is missing, the context keeps its current face and the size is not
        // multiplied.
        if (font) cairo_set_font_face(cr_, font->face);
        // A style size of 12 with emPerStyleSize 1.2 gives a Cairo font size of 14.4.
        cairo_set_font_size(cr_, toCairo(text.size * (font ? font->emPerStyleSize : 1.f)));
        // Unhinted metrics, so text measures the same at every scale.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr_, options);
        cairo_font_options_destroy(options);
    }

    cairo_surface_t* surface_;
    cairo_t* cr_;
    double scale_;
    // Held by reference, so the table must outlive the canvas.
    const FontTable& fonts_;
};

}  // namespace

namespace {

// A canvas that takes the surface's reference; when memory runs out before the canvas holds it,
// the surface goes with the failure.
std::unique_ptr<Canvas> canvasOver(cairo_surface_t* surface, float scale, const FontTable& fonts) {
    // Until the canvas exists, this guard owns the surface; if make_unique throws, the guard
    // destroys the surface, and the release hands it to the canvas once construction succeeds.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> pending(surface, cairo_surface_destroy);
    auto canvas = std::make_unique<CairoCanvas>(surface, scale, fonts);
    (void)pending.release();
    return canvas;
}

}  // namespace

// Cairo wraps the target's pixels without copying them, so the buffer must outlive the returned
// canvas.
std::unique_ptr<Canvas> CreateCanvas(PixelBuffer& target, float scale, const FontTable& fonts) {
    // Cairo's RGB24 rows are whole 32-bit pixels, so its stride for any width is width x 4 and
    // the buffer's rows are Cairo's as they are.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.pixels.data()), CAIRO_FORMAT_RGB24,
                                            target.width, target.height, target.width * 4);
    return canvasOver(surface, scale, fonts);
}

std::unique_ptr<Canvas> CreateMeasuringCanvas(const FontTable& fonts) {
    // The one-pixel surface only provides a context, so MeasureText can work where there is no
    // real target.
    return canvasOver(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), 1.f, fonts);
}

bool OffscreenImage::WritePng(const std::string& path) const {
    if (width <= 0 || height <= 0) return false;
    const int stride = width * 4;
    // The rows can be wrapped as they are only if Cairo's ARGB32 stride equals width x 4;
    // otherwise nothing is written.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != stride) return false;
    // Cairo only reads the pixels here; the surface never outlives this call.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data())),
                                            CAIRO_FORMAT_ARGB32, width, height, stride);
    // Cairo reads ARGB32 as premultiplied alpha. Success is whatever Cairo reports for the write.
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace framework
