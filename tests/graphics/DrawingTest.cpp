/*
 * Checks what IGraphics draws by rendering sketches offscreen and reading back single pixels. Each
 * test builds a Sketchpad. Its render call removes all controls, attaches one SketchControl that
 * wraps the test's lambda, and returns the image from RenderOffscreen; the control's Draw only
 * forwards the Canvas to that lambda. Lambdas draw in logical units of a 720 by 508 window, while
 * the image is in physical pixels, so tests that change the scale multiply coordinates before
 * calling PixelAt. The font, SVG and PNG tests use the same pad to load assets, measure and fit
 * text, and write files.
 */
#include "TestDelegate.h"

#include "framework/graphics/IGraphics.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace framework;

namespace {

// A control that draws whatever the test asks for.
class SketchControl : public IControl {
public:
    // The bounds match the Sketchpad's 720 by 508 logical size.
    explicit SketchControl(std::function<void(Canvas&)> sketch)
        : IControl({0, 0, 720, 508}), sketch_(std::move(sketch)) {}
    // The control has no state of its own, so each render paints only what the stored lambda
    // draws.
    void Draw(Canvas& g) override { sketch_(g); }

private:
    std::function<void(Canvas&)> sketch_;
};

// Components are in alpha, red, green, blue order. kBlack is also what unpainted areas read back
// as, so tests use it to mark empty pixels.
const IColor kRed{255, 255, 0, 0};
const IColor kBlack{255, 0, 0, 0};

struct Sketchpad {
    // drawScale sets how many physical pixels one logical unit covers. For example, 0.75 gives a
    // 540 by 381 image.
    explicit Sketchpad(float drawScale = 1.f) : graphics(delegate, 720, 508, 60, drawScale) {}

    // Controls from an earlier render are removed first, so one pad can render several sketches
    // and each image holds only the latest one.
    OffscreenImage render(std::function<void(Canvas&)> sketch) {
        graphics.RemoveAllControls();
        graphics.AttachControl(std::make_unique<SketchControl>(std::move(sketch)));
        return graphics.RenderOffscreen();
    }

    // delegate must stay declared before graphics: members are built in declaration order, and
    // graphics is constructed with delegate.
    testing_support::TestDelegate delegate;
    IGraphics graphics;
};

// Samples one pixel just inside two opposite corners of the rectangle and one pixel just outside
// its right and top edges. At scale 0.75 the point (202, 125) maps to pixel (151, 93), which is
// two logical units past the right edge at 200.
TEST(Drawing, ImageHasPhysicalSizeAndShapesLandAtScaledCoordinates) {
    for (const float scale : {0.75f, 1.f, 2.f}) {
        Sketchpad canvas(scale);
        const OffscreenImage image = canvas.render([](Canvas& g) { g.FillRect(kRed, {100, 100, 200, 150}); });
        // The expected size is the logical size times the scale, rounded: 540 by 381 at 0.75 and
        // 1440 by 1016 at 2.
        EXPECT_EQ(image.width, std::lround(720 * scale));
        EXPECT_EQ(image.height, std::lround(508 * scale));
        // Truncation picks the pixel whose area holds the scaled point. For example, 199 × 0.75 =
        // 149.25 gives column 149.
        const auto at = [&](float x, float y) {
            return image.PixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale));
        };
        EXPECT_EQ(at(101, 101), kRed) << scale;
        EXPECT_EQ(at(199, 149), kRed) << scale;
        EXPECT_EQ(at(202, 125), kBlack) << scale;
        EXPECT_EQ(at(150, 98), kBlack) << scale;
    }
}

// The screen scale multiplies the draw scale: 2 × 1.5 = 3. The window is therefore 2160 by 1524
// physical pixels, and its last pixel (2159, 1523) lies in a rectangle filled up to the logical
// corner (720, 508).
TEST(Drawing, ScreenScaleMultipliesTheDrawScale) {
    Sketchpad canvas(1.5f);
    canvas.graphics.SetScreenScale(2.f);
    EXPECT_EQ(canvas.graphics.WindowWidth(), 2160);
    EXPECT_EQ(canvas.graphics.WindowHeight(), 1524);
    const OffscreenImage image = canvas.render([](Canvas& g) { g.FillRect(kRed, {700, 500, 720, 508}); });
    EXPECT_EQ(image.PixelAt(2159, 1523), kRed);
    // (2090, 1490) is about logical (696.7, 496.7), left of and above the rectangle's corner at
    // (700, 500), so it stays black.
    EXPECT_EQ(image.PixelAt(2090, 1490), kBlack);
}

TEST(Drawing, ShapesCoverTheirGeometryOnly) {
    Sketchpad canvas;
    const OffscreenImage image = canvas.render([](Canvas& g) {
        // A radius of 20 on a rectangle 40 high turns each end into a half circle, which leaves
        // (11, 11) outside the top-left arc.
        g.FillRoundRect(kRed, {10, 10, 110, 50}, 20);      // pill
        g.FillEllipse(kRed, {200, 10, 300, 110});          // circle of radius 50 around (250, 60)
        g.FillTriangle(kRed, 400, 100, 500, 0, 500, 100);  // lower right half of a square
        // A 2 pixel line along y = 200 covers about rows 199 to 201, so (60, 204) stays black.
        g.DrawLine(kRed, 10, 200, 110, 200, 2);
        g.DrawRoundRect(kRed, {10, 300, 110, 340}, 4, 1);
    });
    // Rounded corners are empty, the middle is filled.
    EXPECT_EQ(image.PixelAt(11, 11), kBlack);
    EXPECT_EQ(image.PixelAt(60, 30), kRed);
    EXPECT_EQ(image.PixelAt(250, 60), kRed);
    // (203, 13) lies about 66 units from the centre (250, 60), outside the radius of 50.
    EXPECT_EQ(image.PixelAt(203, 13), kBlack);
    EXPECT_EQ(image.PixelAt(490, 90), kRed);
    // (410, 10) lies above the diagonal from (400, 100) to (500, 0), in the square's empty
    // upper-left half.
    EXPECT_EQ(image.PixelAt(410, 10), kBlack);
    EXPECT_EQ(image.PixelAt(60, 200), kRed);
    EXPECT_EQ(image.PixelAt(60, 204), kBlack);
    // An outline leaves the inside empty.
    EXPECT_GT(image.PixelAt(60, 300).R, 100);  // a 1-pixel line on a pixel edge is anti-aliased
    EXPECT_EQ(image.PixelAt(60, 320), kBlack);
}

TEST(Drawing, AnglesStartAtTheTopAndRunClockwise) {
    Sketchpad canvas;
    const OffscreenImage image = canvas.render([](Canvas& g) {
        g.DrawArc(kRed, 100, 100, 50, -45, 45, 3);        // the top quarter
        g.DrawRadialLine(kRed, 300, 100, 90, 10, 50, 3);  // pointing right
    });
    // The arc around (100, 100) with radius 50 is expected to pass through (100, 50), straight
    // above the centre. It must not reach the bottom point (100, 150) or the left point (50, 100).
    EXPECT_EQ(image.PixelAt(100, 50), kRed);
    EXPECT_EQ(image.PixelAt(100, 150), kBlack);
    EXPECT_EQ(image.PixelAt(50, 100), kBlack);
    // Ink 40 units right of (300, 100), and none 40 units above or to the left of it, shows that
    // 90 degrees points along +x.
    EXPECT_EQ(image.PixelAt(340, 100), kRed);
    EXPECT_EQ(image.PixelAt(300, 60), kBlack);
    EXPECT_EQ(image.PixelAt(260, 100), kBlack);
}

TEST(Drawing, TransparentColoursBlendOverWhatIsBelow) {
    Sketchpad canvas;
    const OffscreenImage image = canvas.render([](Canvas& g) {
        // The first fill is opaque grey 20. An alpha-173 fill of the same grey must still leave
        // 20. White at alpha 128 over it must give about 20 + (255 − 20) × 128 / 255 ≈ 138.
        g.FillRect({255, 20, 20, 20}, {0, 0, 100, 100});
        g.FillRect({173, 20, 20, 20}, {0, 0, 50, 100});
        g.FillRect({128, 255, 255, 255}, {50, 0, 100, 100});
    });
    // Blending a colour over itself leaves it unchanged at any alpha, so the tolerance is 1.
    EXPECT_NEAR(image.PixelAt(25, 50).R, 20, 1);
    const IColor mixed = image.PixelAt(75, 50);
    EXPECT_NEAR(mixed.R, 138, 2);
}

TEST(Fonts, EmbeddedFontsLoadAndMeasureLinearly) {
    Sketchpad canvas;
    EXPECT_TRUE(canvas.graphics.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    EXPECT_TRUE(canvas.graphics.LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf"));
    // A font file that cannot be loaded makes LoadFont return false.
    EXPECT_FALSE(canvas.graphics.LoadFont("Missing", "Missing.ttf"));

    const IText regular{10.f, kRed, "Roboto-Regular"};
    const IText condensed{10.f, kRed, "RobotoCondensed-Bold"};
    const float width = canvas.graphics.MeasureText(regular, "GAIN REDUCTION");
    EXPECT_GT(width, 50.f);
    EXPECT_LT(width, 100.f);
    // Colour does not change the measured width, so a black copy matches within 1e-4.
    EXPECT_NEAR(canvas.graphics.MeasureText(regular.WithColor(kBlack), "GAIN REDUCTION"), width, 1e-4);
    IText larger = regular;
    larger.size = 20.f;
    // Width scales linearly with size: going from 10 to 20 doubles the width, within 0.01.
    EXPECT_NEAR(canvas.graphics.MeasureText(larger, "GAIN REDUCTION"), 2.f * width, 0.01f);
    // The condensed bold face measures narrower than the regular face at the same size.
    EXPECT_LT(canvas.graphics.MeasureText(condensed, "GAIN REDUCTION"), width);
    // An empty string measures exactly zero.
    EXPECT_EQ(canvas.graphics.MeasureText(regular, ""), 0.f);
}

// A style's size is the font's ascender-to-descender height: Roboto's em is 2048 / 2400 of it.
TEST(Fonts, StyleSizeIsTheAscenderToDescenderHeight) {
    Sketchpad canvas;
    ASSERT_TRUE(canvas.graphics.LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf"));
    const IText title{25.f, kRed, "RobotoCondensed-Bold"};
    // At size 25 the em is 25 × 2048 / 2400 ≈ 21.3. The test expects that em to make this word
    // about 99 units wide.
    EXPECT_NEAR(canvas.graphics.MeasureText(title, "ORVALLINE"), 99.f, 1.5f);
}

TEST(Fonts, TextIsDrawnInsideItsRectangleByAlignment) {
    Sketchpad canvas;
    ASSERT_TRUE(canvas.graphics.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    // Returns the first and last columns that hold a pixel with red above 100 in rows top to
    // bottom − 1, or -1 for both when no column does. The inner loop stops at the first lit pixel
    // of each column.
    const auto inkColumns = [](const OffscreenImage& image, int top, int bottom) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width; ++x)
            for (int y = top; y < bottom; ++y)
                if (image.PixelAt(x, y).R > 100) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return std::pair{first, last};
    };
    for (const EAlign align : {EAlign::Near, EAlign::Center, EAlign::Far}) {
        // The text is white, so ink shows in the red channel that inkColumns reads.
        const IText style{20.f, {255, 255, 255, 255}, "Roboto-Regular", align};
        const OffscreenImage image = canvas.render([&](Canvas& g) { g.DrawText(style, "MMMM", {100, 100, 400, 140}); });
        const auto [first, last] = inkColumns(image, 100, 140);
        ASSERT_GE(first, 0);
        // These are the expected ink positions in the 100 to 400 box: the left edge plus one for
        // Near, the centre (100 + 400) / 2 = 250 for Center, and two short of the right edge for
        // Far.
        const double expected = align == EAlign::Near ? 101.0 : align == EAlign::Center ? 250.0 : 398.0;
        const double measured = align == EAlign::Near ? first : align == EAlign::Center ? 0.5 * (first + last) : last;
        EXPECT_NEAR(measured, expected, 3.0);
        // Vertically centred: ink above and below the middle line.
        EXPECT_GT(image.PixelAt((first + last) / 2, 116).R + image.PixelAt(first + 2, 116).R, 0);
        // No ink in rows 0 to 94 or rows 145 to 507 keeps the text within the box's rows 100 to
        // 140, with five rows of slack on each side.
        EXPECT_EQ(inkColumns(image, 0, 95).first, -1);
        EXPECT_EQ(inkColumns(image, 145, 508).first, -1);
    }
}

TEST(Fonts, TooLongTextsEndInAnEllipsisThatFits) {
    Sketchpad canvas;
    ASSERT_TRUE(canvas.graphics.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    const IText style{12.f, kRed, "Roboto-Regular"};
    const std::string ellipsis = "\u2026";
    const std::string longLabel = "#12: Lead Vocal Double Tracked Harmony Bus (Chorus)";
    const std::string umlauts = "\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc";
    struct Case {
        std::string text;
        float width;
        std::string expected;  // empty: shortened, checked by its properties
    };
    // At width 1 no character fits, so only the ellipsis is expected. Each of the twelve umlauts
    // takes two bytes in UTF-8, so cutting at an odd byte count would split a character. The 2000
    // W case makes the text far wider than 200.
    const Case cases[] = {
        {"ORVALLINE", 300.f, "ORVALLINE"}, {"", 10.f, ""},      {longLabel, 120.f, ""},
        {longLabel, 1.f, ellipsis},        {umlauts, 40.f, ""}, {std::string(2000, 'W'), 200.f, ""},
    };
    for (const Case& c : cases) {
        const std::string fitted = canvas.graphics.FitWithEllipsis(style, c.text, c.width);
        // An exact expectation, or an empty text, is compared as is, so an empty text must come
        // back empty rather than as a lone ellipsis.
        if (!c.expected.empty() || c.text.empty()) {
            EXPECT_EQ(fitted, c.expected) << c.text;
            continue;
        }
        // The longest beginning of the text that fits with the ellipsis, cut between characters.
        ASSERT_GT(fitted.size(), ellipsis.size()) << c.text;
        const std::string kept = fitted.substr(0, fitted.size() - ellipsis.size());
        EXPECT_EQ(fitted.substr(kept.size()), ellipsis);
        EXPECT_EQ(c.text.substr(0, kept.size()), kept);
        // A byte whose top two bits are 10 is a UTF-8 continuation byte. The byte right after the
        // kept part must not be one, so the cut falls before a character's first byte.
        EXPECT_NE(static_cast<unsigned char>(c.text[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
        EXPECT_LE(canvas.graphics.MeasureText(style, fitted), c.width);
        // next starts one byte past the cut and skips continuation bytes. text.substr(0, next) is
        // then the kept part plus exactly one more whole character, and adding that character must
        // break the width, which proves the kept part is the longest that fits.
        size_t next = kept.size() + 1;
        while (next < c.text.size() && (static_cast<unsigned char>(c.text[next]) & 0xC0) == 0x80)
            ++next;
        EXPECT_GT(canvas.graphics.MeasureText(style, c.text.substr(0, next) + ellipsis), c.width);
    }
}

// Text that is not UTF-8 (a damaged state's preset name, a file name) must not break the context.
TEST(Fonts, InvalidUtf8IsDrawnWithReplacementsAndLeavesTheContextWorking) {
    Sketchpad canvas;
    ASSERT_TRUE(canvas.graphics.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    const IText style{20.f, {255, 255, 255, 255}, "Roboto-Regular"};
    // Bytes 0xFF and 0xFE never appear in UTF-8, yet they must still measure wider than zero.
    EXPECT_GT(canvas.graphics.MeasureText(style, "\xff\xfe"), 0.f);
    // A lead byte with nothing after it must measure the same as "A" followed by the UTF-8
    // encoding of U+FFFD, the replacement character.
    EXPECT_EQ(canvas.graphics.MeasureText(style, "A\xc3"), canvas.graphics.MeasureText(style, "A\xef\xbf\xbd"));
    const OffscreenImage image = canvas.render([&](Canvas& g) {
        g.DrawText(style, "\xff\xfe name", {0, 0, 300, 40});
        g.FillRect(kRed, {400, 400, 420, 420});  // drawn after the bad text
    });
    // Full red at (410, 410) shows that the fill after the bad text still reached the image.
    EXPECT_EQ(image.PixelAt(410, 410).R, 255);
    EXPECT_GT(canvas.graphics.MeasureText(style, "GAIN"), 0.f);
}

TEST(Svg, LogoLoadsAtItsIntrinsicSizeAndDraws) {
    Sketchpad canvas;
    // The logo must load with a width larger than its height; a file that does not exist gives an
    // invalid ISVG.
    const ISVG logo = canvas.graphics.LoadSVG("orvalline-lockup.svg");
    ASSERT_TRUE(logo.IsValid());
    EXPECT_GT(logo.W(), logo.H());
    EXPECT_GT(logo.H(), 0.f);
    EXPECT_FALSE(canvas.graphics.LoadSVG("missing.svg").IsValid());

    const OffscreenImage image = canvas.render([&](Canvas& g) {
        // A height of 22, with the width taken from the logo's aspect ratio, keeps its intrinsic
        // proportions.
        g.DrawSVG(logo, {0, 0, 22 * logo.W() / logo.H(), 22});
    });
    // Counts pixels with green above 60 in the top-left 150 by 22 area. More than 50 shows the
    // logo drew, while a pixel far to its right stays black.
    int lit = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 150; ++x)
            lit += image.PixelAt(x, y).G > 60 ? 1 : 0;
    EXPECT_GT(lit, 50);
    EXPECT_EQ(image.PixelAt(300, 100), kBlack);
}

TEST(Offscreen, PngIsWrittenAtPhysicalSize) {
    Sketchpad canvas(0.75f);
    // At scale 0.75 the full-window fill gives a 540 by 381 image. Reading the PNG back through
    // cairo checks that the file has that physical size.
    const OffscreenImage image = canvas.render([](Canvas& g) { g.FillRect(kRed, {0, 0, 720, 508}); });
    const std::string path = ::testing::TempDir() + "/graphics-offscreen.png";
    ASSERT_TRUE(image.WritePng(path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_image_surface_get_width(png), 540);
    EXPECT_EQ(cairo_image_surface_get_height(png), 381);
    cairo_surface_destroy(png);
    std::remove(path.c_str());
    // Writing into a folder that does not exist returns false.
    EXPECT_FALSE(image.WritePng("/nonexistent-folder/x.png"));
}

}  // namespace
