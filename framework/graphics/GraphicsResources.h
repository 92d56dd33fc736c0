#pragma once

#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/ISVG.h"

#include <span>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace framework {

// The bytes of a resource by its file name; empty when there is no such resource.
using ResourceFinder = std::span<const unsigned char> (*)(std::string_view name);

// Where the graphics layer finds the plug-in's fonts and images, and the font resource used for
// text whose font was never loaded. The plug-in sets it before it opens an editor; until then
// no resource is found. [any thread]
void SetResourceFinder(ResourceFinder finder, std::string fallbackFontResource);

// A TrueType font of the plug-in's resources.
struct LoadedFont {
    cairo_font_face_t* face = nullptr;
    // A text style's size is the height from the font's ascender to its descender (as the layout
    // was drawn), not its em size: the em size is the style's size times this factor,
    // unitsPerEm / (ascender - descender).
    float emPerStyleSize = 1.f;
};

// The font of a TrueType resource, or nullptr when it is missing or unreadable. Fonts are loaded
// once per process and kept for its life: Cairo caches faces beyond their last reference, so
// freeing them per editor would leave Cairo pointing at freed FreeType faces. [UI thread]
const LoadedFont* LoadFontResource(const std::string& resourceName);

// The fallback font resource, or nullptr. [UI thread]
const LoadedFont* LoadFallbackFont();

// An SVG resource of the module, sized in pixels at 72 dpi, styled further by a CSS stylesheet
// of the user's origin (its !important rules override the document's own colours); not valid
// when missing or unreadable.
ISVG LoadSVGResource(const std::string& resourceName, const std::string& stylesheet = {});

// Draws svg scaled to fill r (base pixels) on cr.
void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r);

}  // namespace framework
