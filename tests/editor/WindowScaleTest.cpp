// Window scale operations, the corner grip and the colour theme setter.
#include "tests/support/EditorFixture.h"

#include "editor/ColourThemes.h"

#include <cmath>

namespace editor_test {

using testsupport::OpenEditorFixture;
namespace {

using framework::ECursor;

class WindowScaleTest : public OpenEditorFixture {};

TEST_F(WindowScaleTest, SetWindowScaleResizesWithinTheSizeLimits) {
    const struct {
        float requested;
        float drawScale;
        int windowWidth;
    } cases[] = {{1.5f, 1.5f, 1080},  {2.f, 2.f, 1440},   {3.f, 2.f, 1440},
                 {0.75f, 0.75f, 540}, {0.5f, 0.75f, 540}, {1.f, 1.f, 720}};
    for (const auto& c : cases) {
        plugin.editor().setWindowScale(c.requested);
        EXPECT_FLOAT_EQ(graphics->GetDrawScale(), c.drawScale) << c.requested;
        EXPECT_EQ(graphics->WindowWidth(), c.windowWidth) << c.requested;
        EXPECT_FLOAT_EQ(plugin.editor().currentWindowScale(), c.drawScale) << c.requested;
    }
}

TEST_F(WindowScaleTest, CurrentScaleOfAClosedEditorComesFromTheStoredSize) {
    closeEditor();
    plugin.editor().setWindowScale(2.f);  // nothing to resize
    plugin.SetEditorSize(1080, 762);
    EXPECT_FLOAT_EQ(plugin.editor().currentWindowScale(), 1.5f);
    plugin.SetEditorSize(0, 0);
    EXPECT_FLOAT_EQ(plugin.editor().currentWindowScale(), 1.f);
}

TEST_F(WindowScaleTest, CornerGripDragsTheScaleBetweenItsLimits) {
    constexpr float kGripX = 714.f, kGripY = 502.f;
    drag(kGripX, kGripY, 360.f, 10.f, 1);
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.5f) << "the larger movement drives the size";
    drag(kGripX, kGripY, 20.f, 2000.f, 1);
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 2.f);
    drag(kGripX, kGripY, -3000.f, -3000.f, 1);
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 0.75f);
    graphics->OnMouseDblClick(kGripX, kGripY, {.L = true});
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.f);
}

// The pointer as a view delivers it while the window grows under it: a fixed position on the
// screen (window pixels from the window's top left) converted with the scale of the moment.
TEST_F(WindowScaleTest, TheCornerStaysUnderThePointerThroughoutADrag) {
    const struct {
        float travelX;
        float travelY;
        int width;  // the window's width at the end, corner under the pointer
    } cases[] = {
        {100.f, 0.f, 820},  {300.f, 0.f, 1020}, {-150.f, 0.f, 570}, {600.f, 20.f, 1320}, {900.f, 0.f, 1440},
        {-300.f, 0.f, 540}, {-100.f, 8.f, 620}, {0.f, -127.f, 540}, {10.f, 127.f, 900},
    };
    for (const auto& c : cases) {
        plugin.editor().setWindowScale(1.f);
        constexpr float kStartX = 714.f, kStartY = 502.f;  // inside the grip, in window pixels at 1x
        const auto toBase = [&](float windowX) { return windowX / graphics->GetDrawScale(); };
        graphics->OnMouseDown(kStartX, kStartY, {.L = true});
        constexpr int kSteps = 20;
        for (int i = 1; i <= kSteps; ++i) {
            const float x = kStartX + c.travelX * static_cast<float>(i) / kSteps;
            const float y = kStartY + c.travelY * static_cast<float>(i) / kSteps;
            graphics->OnMouseMove(toBase(x), toBase(y), {.L = true});
            // The corner follows the pointer on the driving axis at every step, within the limits.
            const bool horizontal = std::fabs(c.travelX) >= std::fabs(c.travelY);
            const float cornerToPointer = horizontal ? graphics->WindowWidth() - x : graphics->WindowHeight() - y;
            const bool atALimit = graphics->GetDrawScale() == 0.75f || graphics->GetDrawScale() == 2.f;
            if (!atALimit) {
                EXPECT_NEAR(cornerToPointer, horizontal ? 720.f - kStartX : 508.f - kStartY, 2.f)
                    << c.travelX << " " << c.travelY << " step " << i;
            }
        }
        graphics->OnMouseUp(toBase(kStartX + c.travelX), toBase(kStartY + c.travelY), {.L = true});
        EXPECT_NEAR(graphics->WindowWidth(), c.width, 2) << c.travelX << " " << c.travelY;
    }
}

TEST_F(WindowScaleTest, CornerGripShowsTheResizeCursorWhileHovered) {
    graphics->OnMouseMove(714.f, 502.f, {});
    EXPECT_EQ(graphics->GetMouseCursor(), ECursor::SizeNWSE);
    graphics->OnMouseMove(400.f, 300.f, {});
    EXPECT_EQ(graphics->GetMouseCursor(), ECursor::Arrow);
}

TEST_F(WindowScaleTest, ThemeSetterLimitsTheIndexAndRequestsOneRelayoutPerChange) {
    plugin.OnIdle();
    ASSERT_FALSE(plugin.editor().relayoutRequested());
    plugin.editor().setColourTheme(9);
    EXPECT_EQ(plugin.editor().colourThemeIndex(), 0);
    EXPECT_TRUE(plugin.editor().relayoutRequested());
    plugin.OnIdle();
    plugin.editor().setColourTheme(-1);
    EXPECT_EQ(plugin.editor().colourThemeIndex(), 0);
    EXPECT_FALSE(plugin.editor().relayoutRequested()) << "no change, no rebuild";
    plugin.editor().setColourTheme(3);
    EXPECT_EQ(plugin.editor().accentColour(80), framework::IColor(80, 0, 184, 255));
}

TEST(AccentRgb, ThemesAndTrackColours) {
    const struct {
        int theme;
        std::optional<uint32_t> track;
        editor::Rgb expected;
    } cases[] = {
        {0, 0xFF0000, {21, 232, 121}},                                          // fixed themes ignore the track
        {4, std::nullopt, {134, 0, 255}},   {7, std::nullopt, {21, 232, 121}},  // unknown index: "Green"
        {-2, std::nullopt, {21, 232, 121}}, {5, std::nullopt, {21, 232, 121}},  // no track colour: the fallback
        {5, 0x000000, {21, 232, 121}},                                          // black has no luminance to scale
        {5, 0x2080C0, {32, 128, 192}},                                          // in range: unchanged
        {5, 0x0A0A0A, {47, 47, 47}},                                            // dark: brought up to luminance 47
        {5, 0xFFFFFF, {200, 200, 200}},                                         // bright: brought down to luminance 200
        {5, 0xFF0000, {255, 0, 0}},                                             // luminance 54: unchanged
        {5, 0x000010, {0, 0, 255}},  // deep blue, luminance 1.16: limited at 255
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor::accentRgb(c.theme, c.track), c.expected) << "theme " << c.theme;
}

}  // namespace
}  // namespace editor_test
