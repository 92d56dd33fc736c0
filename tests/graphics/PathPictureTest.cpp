// The SVG reader that stands in for librsvg where librsvg cannot be had: what it refuses, how it
// styles, and (where librsvg is at hand) that it draws the logo as librsvg does.
#include "framework/graphics/PathPicture.h"
#include "framework/graphics/GraphicsResources.h"
#include "resources/Resources.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using framework::PathPicture;

namespace {

// Holds a copy of a rendered surface without cairo's row padding. Rows are stored one after
// another, so at(x, y) reads index y * width + x; for example, (30, 20) in a 40-wide image is
// element 830.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y * width + x)]; }
};

// What draw leaves on an opaque panel of width x height pixels.
Pixels paint(int width, int height, const std::function<void(cairo_t*)>& draw) {
    // Fills the whole surface with grey 20, 20, 20, so any pixel the drawing leaves alone reads
    // back as 0xFF141414. The copy is then made row by row, because cairo's stride may be wider
    // than width * 4 bytes.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
    cairo_paint(cr);
    draw(cr);
    cairo_destroy(cr);
    // Flushing makes cairo finish any pending drawing before the raw data is read.
    cairo_surface_flush(surface);
    Pixels pixels{width, height, std::vector<uint32_t>(static_cast<size_t>(width * height))};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Cairo's ARGB32 stores each pixel as a native-endian 32-bit word with alpha in the top byte.
    // Reading it as uint32_t therefore gives 0xAARRGGBB, with the colour premultiplied by alpha.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.argb[static_cast<size_t>(y * width + x)] =
                reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x];
    cairo_surface_destroy(surface);
    return pixels;
}

// Extracts one 8-bit channel. A shift of 16 gives red, so 0xFF8B1414 yields 0x8B, which is 139.
int channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

TEST(PathPicture, RefusesWhatItCannotDrawAsLibrsvgWould) {
    // Read must fail on each document. These cover empty or non-XML text, cubic curves, missing
    // coordinates, a path that starts without a move, numbers after a close, an arc flag of 2,
    // transforms, rect and text elements, named and five-digit colours, a style attribute,
    // unbalanced groups, a unit on the size, a zero width, a three-number viewBox, two roots, and
    // a root that is not svg.
    const char* const documents[] = {
        "",
        "not svg",
        R"(<svg width="10" height="10"><path d="M0 0C1 1 2 2 3 3"/></svg>)",
        R"(<svg width="10" height="10"><path d="M0 0L1" /></svg>)",
        R"(<svg width="10" height="10"><path d="L1 1" /></svg>)",
        R"(<svg width="10" height="10"><path d="M0 0z 4 4" /></svg>)",
        R"(<svg width="10" height="10"><path d="M0 0A1 1 0 2 0 3 3" /></svg>)",
        R"svg(<svg width="10" height="10"><path transform="scale(2)" d="M0 0h4"/></svg>)svg",
        R"(<svg width="10" height="10"><rect width="4" height="4"/></svg>)",
        R"(<svg width="10" height="10"><text>x</text></svg>)",
        R"(<svg width="10" height="10"><path d="M0 0h4" stroke="red"/></svg>)",
        R"(<svg width="10" height="10"><path d="M0 0h4" stroke="#12345"/></svg>)",
        R"(<svg width="10" height="10"><path d="M0 0h4" style="stroke:#fff"/></svg>)",
        R"(<svg width="10" height="10"><g><path d="M0 0h4"/></svg>)",
        R"(<svg width="10" height="10"><path d="M0 0h4"/></g></svg>)",
        R"(<svg width="10em" height="10"/>)",
        R"(<svg width="0" height="10"/>)",
        R"(<svg viewBox="0 0 10"/>)",
        R"(<svg width="10" height="10"/><svg width="10" height="10"/>)",
        R"(<path d="M0 0h4"/>)",
    };
    for (const char* document : documents)
        EXPECT_FALSE(PathPicture::Read(document)) << document;

    // The document alone is accepted here, so each failure comes from the stylesheet. The rules
    // tried are a class selector, a transform property, a rule without braces, a named colour, and
    // a type selector.
    const char* const stylesheets[] = {".arc { stroke: #fff; }", "#arc { transform: scale(2); }", "#arc stroke: #fff;",
                                       "#arc { stroke: blue; }", "path { stroke: #fff; }"};
    for (const char* stylesheet : stylesheets)
        EXPECT_FALSE(PathPicture::Read(R"(<svg width="10" height="10"/>)", stylesheet)) << stylesheet;
}

TEST(PathPicture, ReadsTheSizeAndFitsTheViewBoxCentred) {
    // The px unit is accepted on the width. The path mixes a relative move with absolute H and
    // relative h and v.
    const auto picture = PathPicture::Read(R"(<?xml version="1.0"?>
        <!-- a square of 10 units in a box of 20 x 10 -->
        <svg xmlns="http://www.w3.org/2000/svg" width="40px" height="20" viewBox="10 0 20 10">
          <path d="m20 0 h10 v10 H20 z" fill="#f00"/>
        </svg>)");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 40.0);
    EXPECT_EQ(picture->Height(), 20.0);
    // Into a 40 x 40 box: scaled by 2 and centred vertically, the square covers x 20..40, y 10..30.
    const Pixels pixels = paint(40, 40, [&](cairo_t* cr) { picture->Draw(cr, 0, 0, 40, 40); });
    // Worked through: the square spans viewBox x 20..30, which minus the origin 10 and times 2
    // gives 20..40. Its y 0..10 times 2 gives 0..20, plus (40 - 20) / 2 = 10 of centring, which
    // gives 10..30. Columns 20..39 and rows 10..29 are filled, so x 19 and rows 8 and 31 stay
    // background.
    EXPECT_EQ(pixels.at(30, 20), 0xFFFF0000u);
    EXPECT_EQ(pixels.at(19, 20), 0xFF141414u);
    EXPECT_EQ(pixels.at(30, 8), 0xFF141414u);
    EXPECT_EQ(pixels.at(30, 31), 0xFF141414u);
}

TEST(PathPicture, StylesInheritAndTheUsersImportantRulesWin) {
    // The group gives every child a green stroke of width 4 and no fill. The second path sets its
    // own stroke attribute, and the circle turns the stroke off and fills with half-transparent
    // white.
    const char* const document = R"(<svg width="30" height="10">
        <g stroke="#00ff00" stroke-width="4" fill="none">
          <path id="first" d="M0 5H10"/>
          <path id="second" d="M10 5H20" stroke="#0000ff"/>
          <circle id="third" cx="25" cy="5" r="2" stroke="none" fill="#fff" fill-opacity="0.5"/>
        </g></svg>)";
    // The first path has no stroke attribute, so the plain rule beats the inherited green. The
    // second path has an attribute, which only the !important rule outranks. The circle's fill
    // attribute outranks its plain rule.
    const auto picture = PathPicture::Read(document, "#first { stroke: #ff0000; } #second { stroke: #f00 !important; }"
                                                     "#third{fill:#000000}");
    ASSERT_TRUE(picture);
    const Pixels pixels = paint(30, 10, [&](cairo_t* cr) { picture->Draw(cr, 0, 0, 30, 10); });
    // A stroke 4 wide, centred on y = 5, covers rows 3 to 6, so row 5 lies inside it.
    EXPECT_EQ(pixels.at(5, 5), 0xFFFF0000u) << "a rule of the user's styles the element";
    EXPECT_EQ(pixels.at(15, 5), 0xFFFF0000u) << "an important rule overrides the attribute";
    // Half-opaque white over grey 20 gives (255 + 20) / 2 = 137.5 in red. Had the black rule won,
    // red would be (0 + 20) / 2 = 10.
    EXPECT_NEAR(channel(pixels.at(25, 5), 16), (255 + 20) / 2.0, 1.0) << "the attribute overrides a plain rule";
}

#ifndef _WIN32
// librsvg draws the document on Linux; the reader must draw what it draws, at the editor's
// place and scales and in each accent.
TEST(PathPicture, DrawsTheLogoAsLibrsvgDoes) {
    // The same bytes go two ways: as text to PathPicture, and by name through LoadSVGResource to
    // librsvg.
    const std::span<const unsigned char> logo = resources::findResource("orvalline-lockup.svg");
    ASSERT_FALSE(logo.empty());
    const std::string_view text(reinterpret_cast<const char*>(logo.data()), logo.size());
    for (const char* stylesheet :
         {"", "#accent-arc { stroke: #e9155a !important; }", "#accent-arc { stroke: #00b8ff !important; }"}) {
        const framework::ISVG reference = framework::LoadSVGResource("orvalline-lockup.svg", stylesheet);
        const auto picture = PathPicture::Read(text, stylesheet);
        ASSERT_TRUE(reference.IsValid());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Width(), reference.W());
        EXPECT_EQ(picture->Height(), reference.H());
        // At 22 pixels high, the logo's width is 22 * W / H, counted from x = 28.
        const float right = 28.f + 22.f * reference.W() / reference.H();
        for (const double scale : {0.75, 1.0, 1.25, 1.5, 2.0}) {
            // The editor's footer: the logo 22 pixels high at (28, 472).
            const int width = static_cast<int>(std::ceil(static_cast<double>(right - 24.f) * scale));
            const int height = static_cast<int>(std::ceil(30 * scale));
            const auto place = [&](cairo_t* cr) {
                cairo_scale(cr, scale, scale);
                // The translate comes after the scale, so editor point (24, 468) lands on the
                // panel's origin at every scale.
                cairo_translate(cr, -24, -468);
            };
            const Pixels expected = paint(width, height, [&](cairo_t* cr) {
                place(cr);
                framework::RenderSVG(reference, cr, {28.f, 472.f, right, 494.f});
            });
            const Pixels actual = paint(width, height, [&](cairo_t* cr) {
                place(cr);
                // Draw takes x, y, width and height, while RenderSVG above takes left, top, right
                // and bottom. Both describe the same box.
                picture->Draw(cr, 28, 472, right - 28, 22);
            });
            int differing = 0, lit = 0;
            for (size_t i = 0; i < expected.argb.size(); ++i) {
                differing += expected.argb[i] != actual.argb[i] ? 1 : 0;
                lit += expected.argb[i] != 0xFF141414u ? 1 : 0;
            }
            EXPECT_EQ(differing, 0) << "scale " << scale << ", " << stylesheet;
            // The lit count proves something was drawn. Its threshold grows with the area: 600
            // pixels at scale 1 and 2400 at scale 2. The differing count demands a match bit for
            // bit.
            EXPECT_GT(lit, 600 * scale * scale) << "scale " << scale << ", " << stylesheet;
        }
    }
}
#endif

}  // namespace
