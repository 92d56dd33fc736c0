#pragma once

#include <memory>

namespace framework {

// A parsed SVG document, loaded with IGraphics::LoadSVG and drawn with IGraphics::DrawSVG.
// Copies share the document. An ISVG that failed to load is not valid and draws nothing.
class ISVG {
public:
    class Document;

    ISVG() = default;
    explicit ISVG(std::shared_ptr<const Document> document);

    bool IsValid() const { return document_ != nullptr; }
    // The document's intrinsic width and height in pixels at 72 dpi (0 when not valid).
    float W() const;
    float H() const;
    const Document* GetDocument() const { return document_.get(); }

private:
    std::shared_ptr<const Document> document_;
};

}  // namespace framework
