// SVG documents drawn by librsvg.
#include "framework/graphics/SvgDocument.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace framework {

namespace {

// Owns one reference to the handle, released in the destructor; copying is deleted so that the
// reference is released only once.
class RsvgDocument final : public ISVG::Document {
public:
    RsvgDocument(RsvgHandle* handle, double width, double height) : handle_(handle), width_(width), height_(height) {}
    ~RsvgDocument() override { g_object_unref(handle_); }
    RsvgDocument(const RsvgDocument&) = delete;
    RsvgDocument& operator=(const RsvgDocument&) = delete;

    double Width() const override { return width_; }
    double Height() const override { return height_; }

    void Draw(cairo_t* cr, const CairoRect& box) const override {
        // The box, in base pixels, becomes librsvg's viewport, and the whole document is fitted
        // into it.
        const RsvgRectangle viewport{box.left, box.top, box.width(), box.height()};
        // Saving and restoring around the render keeps any state librsvg leaves on cr from
        // reaching later drawing.
        cairo_save(cr);
        // The error argument is nullptr, so a failure to render is not reported and Draw has no
        // result.
        rsvg_handle_render_document(handle_, cr, &viewport, nullptr);
        cairo_restore(cr);
    }

private:
    RsvgHandle* handle_;
    double width_;
    double height_;
};

}  // namespace

std::shared_ptr<const ISVG::Document> ISVG::Document::Read(std::span<const unsigned char> text,
                                                           const std::string& stylesheet) {
    // The same error slot serves both librsvg calls, and each failing path frees it only when it
    // was set.
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(text.data(), text.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return nullptr;
    }
    // At 72 dpi one point is one pixel, which gives the 72 dpi intrinsic size that ISVG::Document
    // promises.
    rsvg_handle_set_dpi(handle, 72.0);
    // An empty stylesheet skips the call. A stylesheet librsvg rejects refuses the whole document,
    // not just its styling.
    if (!stylesheet.empty() && !rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(stylesheet.data()),
                                                           stylesheet.size(), &error)) {
        if (error) g_error_free(error);
        g_object_unref(handle);
        return nullptr;
    }
    double width = 0.0;
    double height = 0.0;
    // A size that cannot be given in pixels, or is zero or negative in either direction, refuses
    // the document.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0.0 || height <= 0.0) {
        g_object_unref(handle);
        return nullptr;
    }
    // The handle's reference passes to the document here.
    return std::make_shared<const RsvgDocument>(handle, width, height);
}

}  // namespace framework
