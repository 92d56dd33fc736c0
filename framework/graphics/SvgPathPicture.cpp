// SVG documents read and drawn by our own reader, where librsvg is not available.
#include "framework/graphics/PathPicture.h"
#include "framework/graphics/SvgDocument.h"

#include <string_view>

namespace framework {

namespace {

// Holds the PathPicture by value, so the document owns the shapes and needs no release step.
class PathPictureDocument final : public ISVG::Document {
public:
    explicit PathPictureDocument(PathPicture picture) : picture_(std::move(picture)) {}

    double Width() const override { return picture_.Width(); }
    double Height() const override { return picture_.Height(); }
    void Draw(cairo_t* cr, const CairoRect& box) const override {
        // PathPicture centres its view box in the box and fits it without distortion ("meet"), as
        // librsvg does.
        picture_.Draw(cr, box.left, box.top, box.width(), box.height());
    }

private:
    PathPicture picture_;
};

}  // namespace

std::shared_ptr<const ISVG::Document> ISVG::Document::Read(std::span<const unsigned char> text,
                                                           const std::string& stylesheet) {
    // The bytes are only viewed as characters, not copied. PathPicture::Read refuses both
    // unsupported SVG and a stylesheet it cannot read, and either gives nullptr.
    std::optional<PathPicture> picture =
        PathPicture::Read(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), stylesheet);
    if (!picture) return nullptr;
    // Moving the picture in avoids copying its list of shapes.
    return std::make_shared<const PathPictureDocument>(std::move(*picture));
}

}  // namespace framework
