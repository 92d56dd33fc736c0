// Offscreen renders of the whole editor, probed at the layout's coordinates.
#include "product/Parameters.h"
#include "tests/support/EditorFixture.h"

#include "editor/GainReductionMeterControl.h"
#include "editor/LayoutEditor.h"
#include "editor/RingKnobControl.h"
#include "editor/SwapOrderControl.h"

using enum product::ParamIndex;

namespace editor_test {

using testsupport::blendOver;
using testsupport::colorNear;
using testsupport::OpenEditorFixture;
namespace {

using framework::IColor;
using framework::IRECT;

// Colours list the alpha first, then red, green and blue. kRing, kShade and kUnlitDot are
// translucent, so the tests compare against blendOver of them onto the opaque colour beneath,
// never against the constants alone.
constexpr IColor kPanel{255, 20, 20, 20};
constexpr IColor kGreen{255, 21, 232, 121};
constexpr IColor kRing{36, 250, 250, 250};
constexpr IColor kShade{173, 20, 20, 20};
constexpr IColor kUnlitDot{56, 250, 250, 250};

// Points on the rings of knobs at 90 degrees (right of the centre), where the arc is vertical.
constexpr int kOutputArcX = 680, kOutputArcY = 372;  // "Output": centre (658, 372), radius 22.92
// Each probe is the centre's x plus the ring radius, truncated: 263 + 28.44 = 291.44 gives 291,
// 658 + 22.92 gives 680 and 520 + 41.32 gives 561. These radii are the track radii that
// RingKnobGeometry checks for diameters 52, 64 and 92.
constexpr int kAttackArcX = 291, kAttackArcY = 264;  // KR-40 "Attack": centre (263, 264), radius 28.44
constexpr int kPeakArcX = 561, kPeakArcY = 250;      // "Peak Reduction": centre (520, 250), radius 41.32

class LayoutRenderTest : public OpenEditorFixture {};

TEST_F(LayoutRenderTest, TaggedControlsAndTitleExist) {
    // The loop assumes every tag from kTagTitle to kTagKr2bReductionMeter is consecutive. A tag
    // numbered outside that range is not checked here.
    for (int tag = editor::kTagTitle; tag <= editor::kTagKr2bReductionMeter; ++tag)
        EXPECT_NE(graphics->GetControlWithTag(tag), nullptr) << "tag " << tag;
    // dynamic_cast yields null if the tagged control is not a text control. The ASSERT then stops
    // the test before GetStr is called.
    auto* title = dynamic_cast<framework::ITextControl*>(graphics->GetControlWithTag(editor::kTagTitle));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetStr(), "ORVALLINE");
}

TEST_F(LayoutRenderTest, ValueArcIsDrawnInTheAccentOverTheRing) {
    // At the default value the value arc is empty, so the point right of the centre shows only the
    // translucent ring over the panel.
    EXPECT_TRUE(colorNear(render().PixelAt(kOutputArcX, kOutputArcY), blendOver(kRing, kPanel)))
        << "a centred knob at its middle value shows only the ring";
    // At +24 the value arc passes through the 90-degree point, so the probe turns the opaque
    // accent kGreen.
    setFromHost(kOutput, 24.0);
    EXPECT_TRUE(colorNear(render().PixelAt(kOutputArcX, kOutputArcY), kGreen));
    setFromHost(kOutput, -24.0);
    EXPECT_TRUE(colorNear(render().PixelAt(kOutputArcX, kOutputArcY), blendOver(kRing, kPanel)))
        << "turned left, the arc runs from the top anticlockwise, away from the right side";
}

TEST_F(LayoutRenderTest, EachThemeColoursTheValueArcAfterTheNextTick) {
    setFromHost(kOutput, 24.0);
    // Theme 5 expects the same accent as theme 0.
    const struct {
        int theme;
        IColor accent;
    } cases[] = {{0, {255, 21, 232, 121}}, {1, {255, 233, 21, 90}}, {2, {255, 255, 122, 0}},
                 {3, {255, 0, 184, 255}},  {4, {255, 134, 0, 255}}, {5, {255, 21, 232, 121}}};
    // At scale 2 every layout coordinate doubles in the image. The logo sits at (28, 472) and is
    // 22 pixels high for 24 units, so its point (12, 2) lands at 28 + 11 = 39 and 472 + 1.83.
    // Doubled and truncated, that gives (78, 947). That probe allows a tolerance of 40.
    graphics->Resize(720, 508, 2.f, false);
    for (const auto& c : cases) {
        // The OnIdle between choosing the theme and rendering is the tick after which the arc must
        // carry the new accent.
        plugin.editor().setColourTheme(c.theme);
        plugin.OnIdle();
        const framework::OffscreenImage image = render();
        EXPECT_TRUE(colorNear(image.PixelAt(2 * kOutputArcX, 2 * kOutputArcY), c.accent)) << "theme " << c.theme;
        // The logo's arc too: its top, at (12, 2) of the 24-unit-high logo.
        EXPECT_TRUE(colorNear(image.PixelAt(78, 947), c.accent, 40)) << "logo, theme " << c.theme;
    }
}

TEST_F(LayoutRenderTest, BypassedStageIsCoveredByItsShade) {
    // Attack belongs to the left stage and Peak Reduction to the KR-2B stage. These values turn
    // each knob so that its arc covers its probe point, making the plain accent the unshaded
    // reference.
    setFromHost(kAttack, 7.0);
    setFromHost(kPeakReduction, 10.0);
    auto image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(kAttackArcX, kAttackArcY), kGreen));
    EXPECT_TRUE(colorNear(image.PixelAt(kPeakArcX, kPeakArcY), kGreen));

    setFromHost(kLeftBypass, 1.0);
    image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(kAttackArcX, kAttackArcY), blendOver(kShade, kGreen)));
    EXPECT_TRUE(colorNear(image.PixelAt(kPeakArcX, kPeakArcY), kGreen));

    setFromHost(kLeftBypass, 0.0);
    setFromHost(kKr2bBypass, 1.0);
    image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(kAttackArcX, kAttackArcY), kGreen));
    EXPECT_TRUE(colorNear(image.PixelAt(kPeakArcX, kPeakArcY), blendOver(kShade, kGreen)));
}

TEST_F(LayoutRenderTest, StageBypassedBeforeOpeningIsShadedFromTheFirstFrame) {
    // The parameters are set while the editor is closed. The newly opened editor must therefore
    // take the shade from the bypass value as it stands, with no change arriving after opening.
    closeEditor();
    setFromHost(kAttack, 7.0);
    setFromHost(kLeftBypass, 1.0);
    openEditor();
    EXPECT_TRUE(colorNear(render().PixelAt(kAttackArcX, kAttackArcY), blendOver(kShade, kGreen)));
}

TEST_F(LayoutRenderTest, PillsAreLitByValueOrInvertedForBypasses) {
    // Dots: global bypass pill (590, 47, 696, 77) has its dot at x 599..604; the "WARMTH" pill
    // (311, 344, 389, 368) of the KR-XT row at x 318.2..323.2.
    constexpr int kBypassDotX = 601, kBypassDotY = 62;
    constexpr int kWarmthDotX = 320, kWarmthDotY = 356;
    // kLeftModel 1 selects the model that has the switch row. The idle tick lets the layout add
    // that row before rendering, so the WARMTH dot exists to be probed.
    setFromHost(kLeftModel, 1.0);
    plugin.OnIdle();

    auto image = render();
    // The global Bypass pill is inverted: its dot is lit while the parameter is 0. The Warmth dot
    // is lit only once its parameter is 1.
    EXPECT_TRUE(colorNear(image.PixelAt(kBypassDotX, kBypassDotY), kGreen)) << "\"Bypass\" off: lit";
    EXPECT_TRUE(colorNear(image.PixelAt(kWarmthDotX, kWarmthDotY), blendOver(kUnlitDot, kPanel)))
        << "\"KR-XT Warmth\" off";
    // The point (643, 47) is the middle of the bypass pill's top edge, since (590 + 696) / 2 =
    // 643. Its red channel is kept to compare the lit outline with the unlit one.
    const IColor litOutline = image.PixelAt(643, 47);

    setFromHost(kBypass, 1.0);
    setFromHost(kXtWarmth, 1.0);
    image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(kBypassDotX, kBypassDotY), blendOver(kUnlitDot, kPanel)));
    EXPECT_TRUE(colorNear(image.PixelAt(kWarmthDotX, kWarmthDotY), kGreen));
    EXPECT_LT(image.PixelAt(643, 47).R, litOutline.R) << "the unlit outline is dimmer";
}

TEST_F(LayoutRenderTest, KrXtAddsTheSwitchRowAndMovesTheReductionMeterDown) {
    // Probed at x = 300, clear of the meter's texts: the KR-40 bar spans y 386..398, the KR-XT one 408..420.
    constexpr IColor kMeterBackground{255, 31, 31, 31};
    // This dot belongs to the switch row, which exists only with kLeftModel at 1, so before that
    // the probe sees bare panel.
    constexpr int kDistDotX = 146, kDistDotY = 356;
    auto image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(300, 392), kMeterBackground, 1));
    EXPECT_TRUE(colorNear(image.PixelAt(300, 414), kPanel, 1));
    EXPECT_TRUE(colorNear(image.PixelAt(kDistDotX, kDistDotY), kPanel, 1));

    setFromHost(kLeftModel, 1.0);
    plugin.OnIdle();
    image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(300, 392), kPanel, 1));
    EXPECT_TRUE(colorNear(image.PixelAt(300, 414), kMeterBackground, 1));
    EXPECT_TRUE(colorNear(image.PixelAt(kDistDotX, kDistDotY), blendOver(kUnlitDot, kPanel)));
    // The meter moves 22 units down, from its top at 362 to 384. That matches its bar moving from
    // y 386 to 408, which the probes at x 300 saw.
    EXPECT_EQ(graphics->GetControlWithTag(editor::kTagLeftReductionMeter)->GetRECT(), IRECT(127, 384, 399, 438));
}

TEST_F(LayoutRenderTest, OrderOneSwapsTheStages) {
    // The top of the "Peak Reduction" ring: (B + 106, 250 - 41.32) with B = 113 once swapped.
    constexpr int kSwappedPeakTopX = 219, kSwappedPeakTopY = 208;
    // Before the swap the Peak Reduction ring sits further right, so this point is bare panel.
    // After kOrder 1 and an idle tick, the top of the ring lands on it: 250 − 41.32 = 208.68,
    // truncated to 208.
    EXPECT_TRUE(colorNear(render().PixelAt(kSwappedPeakTopX, kSwappedPeakTopY), kPanel, 1));

    setFromHost(kOrder, 1.0);
    plugin.OnIdle();
    EXPECT_TRUE(colorNear(render().PixelAt(kSwappedPeakTopX, kSwappedPeakTopY), blendOver(kRing, kPanel)));
    const auto swaps = controlsOfType<editor::SwapOrderControl>();
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0]->GetRECT(), IRECT(311.5f, 262, 339.5f, 290)) << "centred on x = 325.5";
    EXPECT_EQ(swaps[0]->GetTooltip(), "Swap the order of KR-40 and KR-2B");
    // Once swapped, the KR-2B meter runs from 125 to 313 on the left and the left stage's meter
    // from 340 to 612 on the right, around the swap button.
    EXPECT_EQ(graphics->GetControlWithTag(editor::kTagKr2bReductionMeter)->GetRECT(), IRECT(125, 362, 313, 416));
    EXPECT_EQ(graphics->GetControlWithTag(editor::kTagLeftReductionMeter)->GetRECT(), IRECT(340, 362, 612, 416));
}

TEST_F(LayoutRenderTest, SwapTooltipNamesTheLeftModel) {
    setFromHost(kLeftModel, 1.0);
    // The tooltip follows the current left model, so after kLeftModel 1 and an idle tick it names
    // the other model.
    plugin.OnIdle();
    const auto swaps = controlsOfType<editor::SwapOrderControl>();
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0]->GetTooltip(), "Swap the order of KR-XT and KR-2B");
}

TEST_F(LayoutRenderTest, LogoIsDrawnTwentyTwoPixelsHighAtItsOwnAspect) {
    const auto logos = controlsOfType<framework::ISVGControl>();
    ASSERT_EQ(logos.size(), 1u);
    // The height is 494 − 472 = 22. Only the width depends on the SVG's own width-to-height ratio.
    const IRECT r = logos[0]->GetRECT();
    EXPECT_EQ(r.L, 28.f);
    EXPECT_EQ(r.T, 472.f);
    EXPECT_EQ(r.B, 494.f);
    const framework::ISVG svg = graphics->LoadSVG("orvalline-lockup.svg");
    ASSERT_TRUE(svg.IsValid());
    EXPECT_FLOAT_EQ(r.W(), 22.f * svg.W() / svg.H());
}

// The OUTPUT read-out's field and the "Save as" name field at 0.75x, 1x and 2x: both dark, and
// neither reaches past the editor's right edge or, with a long name typed, past its own bounds.
TEST_F(LayoutRenderTest, TextFieldsAreDarkAndStayInsideTheEditorAtEveryScale) {
    // The field colour is compared exactly with EXPECT_EQ, without colorNear's tolerance.
    constexpr IColor kField{255, 30, 30, 30};
    const struct {
        const char* name;
        float clickX, clickY;
        std::string typed;
        float insideX, insideY;  // a point of the field clear of its text
        IRECT unchanged;         // beyond the field, up to the editor's edge
    } cases[] = {
        {"OUTPUT", 658, 429, "", 618, 429, {702, 418, 720, 440}},
        {"Save as", 391, 16, std::string(60, 'W'), 226, 10, {506, 4, 560, 28}},
    };
    for (const float scale : {0.75f, 1.f, 2.f})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + "x");
            // The resize happens inside the inner loop, so each case renders its closed reference
            // at that scale before the click opens the field.
            graphics->Resize(720, 508, scale, false);
            const framework::OffscreenImage closed = render();
            click(c.clickX, c.clickY);
            for (const char letter : c.typed)
                graphics->OnKeyDown({framework::IKeyPress::Key::Character, std::string(1, letter)});
            const framework::OffscreenImage open = render();
            // Scaled probe points are truncated: at 0.75x, (618, 429) becomes (463.5, 321.75),
            // which gives (463, 321).
            EXPECT_EQ(open.PixelAt(static_cast<int>(c.insideX * scale), static_cast<int>(c.insideY * scale)), kField);
            int changed = 0;
            // The region is half open and scaled like the probes. At 0.75x the OUTPUT strip
            // 702..720 covers x 526 to 539 of an image 540 wide.
            for (int y = static_cast<int>(c.unchanged.T * scale); y < static_cast<int>(c.unchanged.B * scale); ++y)
                for (int x = static_cast<int>(c.unchanged.L * scale); x < static_cast<int>(c.unchanged.R * scale); ++x)
                    if (!(open.PixelAt(x, y) == closed.PixelAt(x, y))) ++changed;
            EXPECT_EQ(changed, 0);
            // Closing the overlay means the next iteration's closed render and click start without
            // the field open.
            graphics->CloseOverlays();
        }
}

TEST(RingKnobGeometry, TrackAndDiscRadiiFollowTheDiameter) {
    const struct {
        float diameter, track, disc;
    } cases[] = {{44.f, 19.24f, 15.24f}, {52.f, 22.92f, 18.92f}, {64.f, 28.44f, 24.44f}, {92.f, 41.32f, 37.32f}};
    // The cases fit track = 0.46 × diameter − 1 and disc = track − 4. For example, 64 gives 29.44
    // − 1 = 28.44 and a disc of 24.44.
    for (const auto& c : cases) {
        // The knob has no parameter, so only the square rectangle's diameter feeds the radii being
        // checked.
        const editor::RingKnobControl knob({0.f, 0.f, c.diameter, c.diameter}, framework::kNoParameter,
                                           editor::KnobStyle{}, editor::RingKnobControl::kMinAngle);
        EXPECT_NEAR(knob.trackRadius(), c.track, 1e-4) << c.diameter;
        EXPECT_NEAR(knob.discRadius(), c.disc, 1e-4) << c.diameter;
    }
}

}  // namespace
}  // namespace editor_test
