#pragma once

#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/ISVG.h"

#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace framework {

// A Cairo font face for a TrueType resource of the module, or nullptr when it is missing or
// unreadable. Faces are loaded once per process and kept for its life: Cairo caches faces
// beyond their last reference, so freeing them per editor would leave Cairo pointing at freed
// FreeType faces. [UI thread]
cairo_font_face_t* LoadFontResource(const std::string& resourceName);

// An SVG resource of the module, sized in pixels at 72 dpi; not valid when missing or unreadable.
ISVG LoadSVGResource(const std::string& resourceName);

// Draws svg scaled to fill r (base pixels) on cr.
void RenderSVG(const ISVG& svg, cairo_t* cr, const IRECT& r);

} // namespace framework
