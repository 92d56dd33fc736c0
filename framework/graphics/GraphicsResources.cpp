#include "framework/graphics/GraphicsResources.h"

#include "framework/graphics/CairoGeometry.h"
#include "framework/graphics/SvgDocument.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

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
    if (!cache.library) {
#ifdef _WIN32
        // A static Cairo on Windows sets up its locks in the first call that creates a pattern
        // (its DLL entry point would have done it); its font calls wait on them unset otherwise.
        cairo_pattern_destroy(cairo_pattern_create_rgb(0.0, 0.0, 0.0));
#endif
        if (FT_Init_FreeType(&cache.library) != 0) {
            cache.library = nullptr;
            return nullptr;
        }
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

ISVG::ISVG(std::shared_ptr<const Document> document) : document_(std::move(document)) {}

float ISVG::W() const { return document_ ? static_cast<float>(document_->Width()) : 0.f; }
float ISVG::H() const { return document_ ? static_cast<float>(document_->Height()) : 0.f; }

ISVG LoadSVGResource(const std::string& resourceName, const std::string& stylesheet) {
    const std::span<const unsigned char> data = findResource(resourceName);
    if (data.empty()) return {};
    return ISVG(ISVG::Document::Read(data, stylesheet));
}

void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r) {
    const ISVG::Document* document = svg.GetDocument();
    const CairoRect box(r);
    if (!document || box.width() <= 0.0 || box.height() <= 0.0) return;
    document->Draw(cr, box);
}

}  // namespace framework
