#pragma once

// Charts drawn with Cairo: framed panels with a grid, labelled axes, lines or envelope bands and a
// legend, under a title. The file's extension picks the format: .png or .svg.

#include <filesystem>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace plot {

struct Colour {
    double red, green, blue;
};

struct Series {
    enum class Style {
        Line,  // y against x
        Band,  // filled between y and -y: a peak envelope
    };
    std::string label;
    std::vector<double> x{}, y{};
    Colour colour{};
    Style style = Style::Line;
    double width = 2.0;
};

struct Axis {
    std::string label;
    double low, high, step;  // the grid and its labels every step
};

struct Panel {
    double left, top, width, height;  // the plotting area in pixels
    Axis x, y;
    std::vector<Series> series{};
    bool diagonal = false;  // a dotted y = x for reference
    enum class Legend {
        Inside,  // in the upper left corner
        Above,   // in a row over the panel, where lines near the top would run under it
    } legend = Legend::Inside;
};

// Whether the name ends in one of the formats a Picture writes.
bool isPictureName(const std::filesystem::path& path);

class Picture {
public:
    // path: a picture name (see isPictureName).
    Picture(std::filesystem::path path, int width, int height);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Lines of title, the first in bold, centred at the top.
    void title(const std::vector<std::string>& lines);
    void panel(const Panel& panel);
    // Writes the file in one piece; throws cli::Failure on failure.
    void save();

private:
    void legend(const Panel& panel);

    std::filesystem::path path_;
    double width_;
    bool svg_;
    std::string svgBytes_;
    cairo_surface_t* surface_;
    cairo_t* context_;
};

}  // namespace plot
