#include "framework/graphics/GraphicsResources.h"

#include "framework/graphics/CairoGeometry.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <librsvg/rsvg.h>

#include <map>
#include <mutex>

namespace framework {

namespace {

struct FontCache {
    std::mutex mutex;
    FT_Library library = nullptr;
    std::map<std::string, LoadedFont> faces;
};

struct ResourceSource {
    std::mutex mutex;
    ResourceFinder finder = nullptr;
    std::string fallbackFont;
};

ResourceSource& resourceSource() {
    static ResourceSource source;
    return source;
}

std::span<const unsigned char> findResource(std::string_view name) {
    ResourceSource& source = resourceSource();
    std::lock_guard lock(source.mutex);
    return source.finder ? source.finder(name) : std::span<const unsigned char>();
}

// Never destroyed: the faces must outlive every Cairo cache that may still hold them.
FontCache& fonts() {
    static FontCache* cache = new FontCache;
    return *cache;
}

}  // namespace

void SetResourceFinder(ResourceFinder finder, std::string fallbackFontResource) {
    ResourceSource& source = resourceSource();
    std::lock_guard lock(source.mutex);
    source.finder = finder;
    source.fallbackFont = std::move(fallbackFontResource);
}

const LoadedFont* LoadFallbackFont() {
    std::string name;
    {
        ResourceSource& source = resourceSource();
        std::lock_guard lock(source.mutex);
        name = source.fallbackFont;
    }
    return name.empty() ? nullptr : LoadFontResource(name);
}

const LoadedFont* LoadFontResource(const std::string& resourceName) {
    FontCache& cache = fonts();
    std::lock_guard lock(cache.mutex);
    if (const auto found = cache.faces.find(resourceName); found != cache.faces.end()) return &found->second;

    const std::span<const unsigned char> data = findResource(resourceName);
    if (data.empty()) return nullptr;
    if (!cache.library && FT_Init_FreeType(&cache.library) != 0) {
        cache.library = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(cache.library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0)
        return nullptr;
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cairoFace);
        FT_Done_Face(face);
        return nullptr;
    }
    LoadedFont font{cairoFace, 1.f};
    if (face->units_per_EM > 0 && face->ascender - face->descender > 0)
        font.emPerStyleSize =
            static_cast<float>(face->units_per_EM) / static_cast<float>(face->ascender - face->descender);
    return &cache.faces.emplace(resourceName, font).first->second;
}

// ---- SVG -------------------------------------------------------------------------------------

class ISVG::Document {
public:
    Document(RsvgHandle* handle, double width, double height) : handle_(handle), width_(width), height_(height) {}
    ~Document() { g_object_unref(handle_); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    RsvgHandle* handle() const { return handle_; }
    double width() const { return width_; }
    double height() const { return height_; }

private:
    RsvgHandle* handle_;
    double width_;
    double height_;
};

ISVG::ISVG(std::shared_ptr<const Document> document) : document_(std::move(document)) {}

float ISVG::W() const { return document_ ? static_cast<float>(document_->width()) : 0.f; }
float ISVG::H() const { return document_ ? static_cast<float>(document_->height()) : 0.f; }

ISVG LoadSVGResource(const std::string& resourceName, const std::string& stylesheet) {
    const std::span<const unsigned char> data = findResource(resourceName);
    if (data.empty()) return {};
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(data.data(), data.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return {};
    }
    rsvg_handle_set_dpi(handle, 72.0);
    if (!stylesheet.empty() && !rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(stylesheet.data()),
                                                           stylesheet.size(), &error)) {
        if (error) g_error_free(error);
        g_object_unref(handle);
        return {};
    }
    double width = 0.0;
    double height = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0.0 || height <= 0.0) {
        g_object_unref(handle);
        return {};
    }
    return ISVG(std::make_shared<const ISVG::Document>(handle, width, height));
}

void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r) {
    const ISVG::Document* document = svg.GetDocument();
    const CairoRect box(r);
    if (!document || box.width() <= 0.0 || box.height() <= 0.0) return;
    const RsvgRectangle viewport{box.left, box.top, box.width(), box.height()};
    cairo_save(cr);
    rsvg_handle_render_document(document->handle(), cr, &viewport, nullptr);
    cairo_restore(cr);
}

}  // namespace framework
