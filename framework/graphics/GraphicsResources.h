#pragma once

#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/ISVG.h"

#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace framework {

// A TrueType font of the module's resources.
struct LoadedFont {
    cairo_font_face_t* face = nullptr;
    // A text style's size is the height from the font's ascender to its descender (as the layout
    // was drawn), not its em size: the em size is the style's size times this factor,
    // unitsPerEm / (ascender - descender).
    float emPerStyleSize = 1.f;
};

// The font of a TrueType resource of the module, or nullptr when it is missing or unreadable.
// Fonts are loaded once per process and kept for its life: Cairo caches faces beyond their last
// reference, so freeing them per editor would leave Cairo pointing at freed FreeType faces.
// [UI thread]
const LoadedFont* LoadFontResource(const std::string& resourceName);

// An SVG resource of the module, sized in pixels at 72 dpi, styled further by a CSS stylesheet
// of the user's origin (its !important rules override the document's own colours); not valid
// when missing or unreadable.
ISVG LoadSVGResource(const std::string& resourceName, const std::string& stylesheet = {});

// Draws svg scaled to fill r (base pixels) on cr.
void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r);

} // namespace framework
