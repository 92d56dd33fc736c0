#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;

namespace framework {

// A picture read from SVG text that uses the part of SVG our artwork is drawn in: paths of
// straight lines and elliptical arcs, ellipses and circles, inside groups, stroked or filled with
// flat colours at an opacity, with the stroke's width, caps, joins and miter limit. Where librsvg
// is not available (Windows), it stands in for it and draws what librsvg draws.
//
// A document that uses anything else (transforms, curves, gradients, text, CSS of its own) is
// refused rather than drawn differently. The stylesheet, of the user's origin, may hold rules of
// the form "#id { property: value [!important]; ... }" for the same properties.
class PathPicture {
public:
    // The picture, or nothing when the text is not SVG of that subset or the stylesheet is not
    // of that form.
    static std::optional<PathPicture> Read(std::string_view svg, std::string_view stylesheet = {});

    // The intrinsic size in pixels (the root's width and height, else its view box).
    double Width() const { return width_; }
    double Height() const { return height_; }

    // Draws the picture's view box fitted into the box, centred (SVG's "xMidYMid meet").
    void Draw(cairo_t* cr, double left, double top, double width, double height) const;

    struct Colour {
        double red = 0.0;
        double green = 0.0;
        double blue = 0.0;
    };
    enum class Cap { Butt, Round, Square };
    enum class Join { Miter, Round, Bevel };
    struct Style {
        std::optional<Colour> fill = Colour{};
        double fillOpacity = 1.0;
        std::optional<Colour> stroke;
        double strokeOpacity = 1.0;
        double strokeWidth = 1.0;
        Cap cap = Cap::Butt;
        Join join = Join::Miter;
        double miterLimit = 4.0;
    };
    // One step of an outline, in the view box's coordinates. An arc is SVG's, from the current
    // point to (x, y).
    struct Step {
        enum class Kind { Move, Line, Arc, Ellipse, Close } kind = Kind::Move;
        double x = 0.0;
        double y = 0.0;
        // Arc: radii, rotation in degrees and flags. Ellipse: centre (x, y) and radii.
        double rx = 0.0;
        double ry = 0.0;
        double rotation = 0.0;
        bool largeArc = false;
        bool sweep = false;
    };
    struct Shape {
        Style style;
        std::vector<Step> outline;
    };

private:
    PathPicture() = default;

    double width_ = 0.0;
    double height_ = 0.0;
    double viewLeft_ = 0.0;
    double viewTop_ = 0.0;
    double viewWidth_ = 0.0;
    double viewHeight_ = 0.0;
    std::vector<Shape> shapes_;

    friend class PathPictureReader;
};

}  // namespace framework
