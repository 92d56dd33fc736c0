/*
 * Draws charts with cairo into a picture file, SVG or PNG, chosen by the file's extension. The
 * constructor paints a white page; title and panel then draw onto it, and panel lays out the grid,
 * tick labels, axis labels, the series clipped to the plot area, a frame and the legend, in that
 * order. save comes last: for SVG it finishes the surface, whose output has been collected in
 * memory as it was drawn, and for PNG it encodes the image; the bytes are then written atomically
 * to the path.
 */
#include "tools/render/Plot.h"

#include "framework/graphics/GraphicsResources.h"
#include "platform/Files.h"
#include "resources/Resources.h"
#include "tools/cli/CommandLine.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plot {

namespace {

constexpr Colour kInk{0.13, 0.14, 0.16};
constexpr Colour kGrid{0.86, 0.87, 0.89};

// cairo's write callback: the closure is the std::string being filled, and every chunk is appended
// and reported as written.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void setColour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, alpha); }

// The editor's own fonts, built into the program: the pictures look alike everywhere, and no font
// has to be looked up on the system.
void setFont(cairo_t* cr, double size, bool bold = false) {
    // The static initialiser calls resources::useInGraphics once, on the first setFont; the comma
    // operator only turns the call into a value to store.
    static const bool handedOver = (resources::useInGraphics(), true);
    (void)handedOver;
    const framework::LoadedFont* font =
        framework::LoadFontResource(bold ? "RobotoCondensed-Bold.ttf" : "Roboto-Regular.ttf");
    // When the font resource cannot be loaded, the context keeps whatever face it already had.
    if (font) cairo_set_font_face(cr, font->face);
    cairo_set_font_size(cr, size);
}

// Text with its anchor: x at the left (0), the centre (0.5) or the right (1); y at the middle.
void text(cairo_t* cr, const std::string& words, double x, double y, double anchor, double size, bool bold = false) {
    setFont(cr, size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, words.c_str(), &extents);
    // The text starts anchor times its advance to the left of x, so a 100-pixel word with anchor
    // 0.5 starts at x - 50. y_bearing is negative above the baseline, so with y_bearing -10 and
    // height 12 the baseline lands at y + 4 and the ink runs from y - 6 to y + 6.
    cairo_move_to(cr, x - anchor * extents.x_advance, y - extents.y_bearing - extents.height / 2.0);
    cairo_show_text(cr, words.c_str());
}

std::string number(double value) {
    char buffer[32];
    // Values within 1e-9 of zero print as "0", so a tick such as -1 + 10 * 0.1 shows "0" rather
    // than a tiny exponent; %g keeps up to six significant digits.
    std::snprintf(buffer, sizeof buffer, "%g", std::fabs(value) < 1e-9 ? 0.0 : value);
    return buffer;
}

}  // namespace

bool isPictureName(const std::filesystem::path& path) {
    return path.extension() == ".png" || path.extension() == ".svg";
}

Picture::Picture(std::filesystem::path path, int width, int height) : path_(std::move(path)), width_(width) {
    // Any extension other than .svg gets the PNG image surface.
    svg_ = path_.extension() == ".svg";
    // The SVG surface streams its output into svgBytes_ as it draws, so that member has to outlive
    // the surface.
    surface_ = svg_ ? cairo_svg_surface_create_for_stream(appendTo, &svgBytes_, width, height)
                    : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    context_ = cairo_create(surface_);
    // Painted white because a new image surface starts out all zero, which is black.
    cairo_set_source_rgb(context_, 1.0, 1.0, 1.0);
    cairo_paint(context_);
}

Picture::~Picture() {
    cairo_destroy(context_);
    cairo_surface_destroy(surface_);
}

void Picture::title(const std::vector<std::string>& lines) {
    const double centre = width_ / 2.0;
    setColour(context_, kInk);
    for (size_t i = 0; i < lines.size(); ++i)
        text(context_, lines[i], centre, 22.0 + 20.0 * static_cast<double>(i), 0.5, i == 0 ? 16.0 : 12.5, i == 0);
}

void Picture::panel(const Panel& p) {
    cairo_t* cr = context_;
    // Maps data to pixels: with x from 0 to 10 over 400 pixels starting at left 60, x = 2.5 lands
    // at 160. py is flipped so that y.high sits at the top edge.
    const auto px = [&](double x) { return p.left + (x - p.x.low) / (p.x.high - p.x.low) * p.width; };
    const auto py = [&](double y) { return p.top + (p.y.high - y) / (p.y.high - p.y.low) * p.height; };

    // Grid and tick labels; steps are counted, so rounding never drops the last line.
    cairo_set_line_width(cr, 1.0);
    // With low -1, high 1 and step 0.2 the quotient can come out just under 10; the 1e-9 nudge
    // makes floor give 10, so 11 lines are drawn, the last one at high.
    const auto steps = [](const Axis& a) { return static_cast<int>(std::floor((a.high - a.low) / a.step + 1e-9)); };
    for (int i = 0; i <= steps(p.x); ++i) {
        const double x = p.x.low + i * p.x.step;
        setColour(cr, kGrid);
        // Rounding and adding half a pixel centres the one-pixel line on a pixel row, so it stays
        // sharp instead of smearing over two.
        cairo_move_to(cr, std::round(px(x)) + 0.5, p.top);
        cairo_line_to(cr, std::round(px(x)) + 0.5, p.top + p.height);
        cairo_stroke(cr);
        setColour(cr, kInk);
        text(cr, number(x), px(x), p.top + p.height + 12.0, 0.5, 11.0);
    }
    for (int i = 0; i <= steps(p.y); ++i) {
        const double y = p.y.low + i * p.y.step;
        setColour(cr, kGrid);
        cairo_move_to(cr, p.left, std::round(py(y)) + 0.5);
        cairo_line_to(cr, p.left + p.width, std::round(py(y)) + 0.5);
        cairo_stroke(cr);
        setColour(cr, kInk);
        // Right-aligned 6 pixels to the left of the plot area, centred on the grid line.
        text(cr, number(y), p.left - 6.0, py(y), 1.0, 11.0);
    }
    setColour(cr, kInk);
    text(cr, p.x.label, p.left + p.width / 2.0, p.top + p.height + 32.0, 0.5, 12.0);
    cairo_save(cr);
    // The y label is turned a quarter turn anticlockwise and centred 44 pixels left of the panel;
    // save and restore keep that transform from reaching later drawing.
    cairo_translate(cr, p.left - 44.0, p.top + p.height / 2.0);
    cairo_rotate(cr, -M_PI / 2.0);
    text(cr, p.y.label, 0.0, 0.0, 0.5, 12.0);
    cairo_restore(cr);

    cairo_save(cr);
    cairo_rectangle(cr, p.left, p.top, p.width, p.height);
    // Series and the diagonal outside the axis ranges are cut at the plot edge.
    cairo_clip(cr);
    if (p.diagonal) {
        // The y = x line is drawn only over the range both axes share.
        const double low = std::max(p.x.low, p.y.low);
        const double high = std::min(p.x.high, p.y.high);
        const double dash[] = {3.0, 4.0};
        cairo_set_dash(cr, dash, 2, 0.0);
        setColour(cr, kInk, 0.45);
        cairo_move_to(cr, px(low), py(low));
        cairo_line_to(cr, px(high), py(high));
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    for (const Series& s : p.series) {
        // s.y is read at each index of s.x, so it must be at least as long.
        if (s.x.empty()) continue;
        cairo_new_path(cr);
        for (size_t i = 0; i < s.x.size(); ++i)
            cairo_line_to(cr, px(s.x[i]), py(s.y[i]));
        // A band runs out along y and back along -y, making a shape symmetric around zero that is
        // filled at 0.85 opacity instead of stroked.
        if (s.style == Series::Style::Band) {
            for (size_t i = s.x.size(); i-- > 0;)
                cairo_line_to(cr, px(s.x[i]), py(-s.y[i]));
            cairo_close_path(cr);
            setColour(cr, s.colour, 0.85);
            cairo_fill(cr);
            continue;
        }
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, s.width);
        setColour(cr, s.colour);
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    setColour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    // Inset by half a pixel so the one-pixel frame lies on whole pixels inside the plot area.
    cairo_rectangle(cr, p.left + 0.5, p.top + 0.5, p.width - 1.0, p.height - 1.0);
    cairo_stroke(cr);

    // Drawn last, so the legend lies on top of the series.
    legend(p);
}

void Picture::legend(const Panel& p) {
    cairo_t* cr = context_;
    setFont(cr, 12.0);
    const auto advance = [&](const std::string& words) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, words.c_str(), &extents);
        return extents.x_advance;
    };
    const bool inside = p.legend == Panel::Legend::Inside;
    if (inside) {
        double widest = 0.0;
        for (const Series& s : p.series)
            widest = std::max(widest, advance(s.label));
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.9);
        // The box fits the widest label plus 44 pixels: the 20-pixel swatch, the 6-pixel gap and
        // the margins.
        cairo_rectangle(cr, p.left + 8.0, p.top + 6.0, widest + 44.0,
                        18.0 * static_cast<double>(p.series.size()) + 4.0);
        cairo_fill(cr);
    }
    double x = inside ? p.left + 14.0 : p.left;
    // Inside, entries stack down the top-left corner, 18 pixels apart; outside, they sit in one
    // row 12 pixels above the panel.
    double y = inside ? p.top + 16.0 : p.top - 12.0;
    for (const Series& s : p.series) {
        setColour(cr, s.colour);
        cairo_set_line_width(cr, s.style == Series::Style::Band ? 8.0 : s.width);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 20.0, y);
        cairo_stroke(cr);
        setColour(cr, kInk);
        text(cr, s.label, x + 26.0, y, 0.0, 12.0);
        if (inside)
            y += 18.0;
        else
            x += 26.0 + advance(s.label) + 24.0;
    }
}

void Picture::save() {
    std::string bytes;
    if (svg_) {
        // Finishing flushes the rest of the SVG into svgBytes_; after it nothing more can be drawn
        // on the surface.
        cairo_surface_finish(surface_);
        bytes = svgBytes_;
    } else if (cairo_surface_write_to_png_stream(surface_, appendTo, &bytes) != CAIRO_STATUS_SUCCESS) {
        throw cli::Failure{"cannot draw " + path_.string()};
    }
    // Catches errors left on the surface by earlier drawing calls, not only by the encoding just
    // done.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) throw cli::Failure{"cannot draw " + path_.string()};
    std::string error;
    if (!platform::writeFileAtomically(std::filesystem::absolute(path_), bytes, error)) throw cli::Failure{error};
}

}  // namespace plot
