#pragma once

#include "framework/graphics/CairoGeometry.h"
#include "framework/graphics/ISVG.h"

#include <memory>
#include <span>
#include <string>

typedef struct _cairo cairo_t;

namespace framework {

// A parsed SVG document, behind ISVG. Each platform reads and draws it with what it has: librsvg
// on Linux, PathPicture on Windows.
class ISVG::Document {
public:
    // The document of the SVG text, styled further by a stylesheet of the user's origin; nullptr
    // when either is unreadable or the document has no size.
    static std::shared_ptr<const Document> Read(std::span<const unsigned char> text, const std::string& stylesheet);

    virtual ~Document() = default;
    // The intrinsic size in pixels at 72 dpi.
    virtual double Width() const = 0;
    virtual double Height() const = 0;
    // Draws the document scaled to fill the box (base pixels) on cr.
    virtual void Draw(cairo_t* cr, const CairoRect& box) const = 0;
};

}  // namespace framework
