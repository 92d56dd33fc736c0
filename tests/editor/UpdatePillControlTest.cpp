/*
 * Tests the update pill in a header built like the editor's: a title text control, a control under
 * the pill area that counts presses, and the pill itself, attached in that order. The pill reads
 * an UpdateCheck whose cache SetUp writes into the maker data folder. When the pill lays itself
 * out it passes its rectangle to a callback, which logs it and narrows the title with
 * fitTitleBesidePill. The pill's rectangle is empty until the first frame or render, so most tests
 * run one before measuring geometry, colours, hit testing and clicks. A subclass puts a script
 * named xdg-open first on PATH and reads back what it records to check how the page is opened.
 */
#include "editor/UpdatePillControl.h"

#include "ControlFixture.h"
#include "editor/SettingsMenuControl.h"
#include "platform/Files.h"
#include "tests/support/ScopedEnvironment.h"
#include "updates/UpdateCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using editor::UpdatePillControl;
using editor::UpdatePillStyle;
using framework::IRECT;
using updates::UpdateCheck;

// The pill area is 160 wide and 30 tall. The full title runs from 28 to 560 and so overlaps the
// area from 420, which is why the title has to be narrowed beside the pill.
constexpr IRECT kPillArea(420, 47, 580, 77);
constexpr IRECT kFullTitle(28, 48, 560, 82);
constexpr int kTitleTag = 0;
constexpr float kTolerance = 0.01f;

// A control that only records the presses it receives.
class PressRecorder : public framework::IControl {
public:
    using IControl::IControl;
    void Draw(framework::Canvas&) override {}
    void OnMouseDown(float, float, const framework::IMouseMod&) override { ++presses; }
    int presses = 0;
};

// The update check reads a real cache in the maker data folder under a temporary XDG_DATA_HOME;
// the header holds a title, a control below the pill area and the pill, as in the editor.
class UpdatePillTest : public editor_test::ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        writeCachedFeed(
            R"({"orvalline":{"version":"0.13.0","page":"/orvalline-0_13#notes"},"other":{"version":"9.9.9","page":"/x"}})");
        // The current version given here is below the one in the cached feed, so the service sees
        // an update. The feed's other entry must not affect the label.
        service = std::make_unique<UpdateCheck>(updates::UpdateCheckConfig{
            "orvalline", "0.12.4", platform::makerDataFolder(), "https://127.0.0.1:9/updates.json", {}, {}, {}});
        title = ui().Attach(
            std::make_unique<framework::ITextControl>(kFullTitle, "ORVALLINE", editor_test::labelStyle()), kTitleTag);
        below = ui().Attach(std::make_unique<PressRecorder>(kPillArea));
        UpdatePillStyle style;
        style.textStyle = editor_test::labelStyle();
        // The callback receives the pill's new rectangle each time the tests below change its
        // layout. It records the rectangle and refits the title to end left of it.
        pill = ui().Attach(std::make_unique<UpdatePillControl>(kPillArea, style, *service, [this](const IRECT& r) {
            moves.push_back(r);
            editor::fitTitleBesidePill(ui(), kTitleTag, kFullTitle, r);
        }));
    }

    // Controls are removed before the service is reset, so no control outlives the UpdateCheck it
    // was given.
    void TearDown() override {
        ui().RemoveAllControls();
        service.reset();
        ControlFixture::TearDown();
    }

    // The feed is stored as a JSON string inside the cache object, so quotes and backslashes are
    // escaped: {"a":1} is stored as "{\"a\":1}". A failing ASSERT returns only from this helper.
    static void writeCachedFeed(const std::string& feed) {
        std::string quoted = "\"";
        for (const char c : feed) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        ASSERT_TRUE(platform::writeFileAtomically(platform::makerDataFolder() / "updates.json",
                                                  R"({"version":1,"checked_at":1000,"feed":)" + quoted + "}\n"));
    }

    std::unique_ptr<UpdateCheck> service;
    framework::ITextControl* title = nullptr;
    PressRecorder* below = nullptr;
    UpdatePillControl* pill = nullptr;
    std::vector<IRECT> moves;
};

TEST_F(UpdatePillTest, PillHugsTheRightEdgeAndNarrowsTheTitle) {
    ASSERT_TRUE(pill->pillRect().Empty()) << "nothing before the first frame";
    runFrame();
    EXPECT_EQ(pill->label(), "0.13.0 AVAILABLE");
    EXPECT_EQ(pill->pageAddress(), std::string(updates::kMakerSiteOrigin) + "/orvalline-0_13#notes");

    // A third of the height on each side of the label.
    const float labelWidth = ui().MeasureText(editor_test::labelStyle(), pill->label());
    // The label gets 10 units of padding on each side, which is a third of the 30-unit height, and
    // the pill is right-aligned at 580.
    EXPECT_NEAR(pill->pillRect().L, 580.f - 20.f - labelWidth, kTolerance);
    EXPECT_EQ(pill->pillRect().R, 580.f);
    EXPECT_EQ(pill->pillRect().T, 47.f);
    EXPECT_EQ(pill->pillRect().B, 77.f);
    EXPECT_NEAR(title->GetRECT().R, pill->pillRect().L - 10.f, kTolerance);
    EXPECT_EQ(title->GetTargetRECT(), title->GetRECT());
    EXPECT_EQ(moves.size(), 1u);

    // A style whose label measures exactly 100 units gives the pill from 460 to 580 and the
    // title edge at 450.
    framework::IText scaled = editor_test::labelStyle();
    // The font size is scaled by 100/labelWidth, which assumes the measured width grows linearly
    // with size. The ASSERT confirms that assumption within 0.05 before the layout is checked.
    scaled.size *= 100.f / labelWidth;
    pill->SetTextStyle(scaled);
    ASSERT_NEAR(ui().MeasureText(scaled, pill->label()), 100.f, 0.05f);
    EXPECT_NEAR(pill->pillRect().L, 460.f, 0.05f);
    EXPECT_NEAR(title->GetRECT().R, 450.f, 0.05f);

    // A label wider than 140 units takes the whole control.
    scaled.size *= 1.5f;
    // At one and a half times the 100-unit label, the width is about 150, more than the 140 that
    // fits inside 160 minus the 20 of padding. The pill therefore takes the whole area, and the
    // title stops 10 short of 420.
    pill->SetTextStyle(scaled);
    EXPECT_EQ(pill->pillRect(), kPillArea);
    EXPECT_EQ(title->GetRECT().R, 410.f);

    // Moving the control moves the pill with it.
    pill->SetTextStyle(editor_test::labelStyle());
    // Moving the control to 400..600 puts the pill's right edge at 600 and its top at 40, and the
    // title is refitted again.
    pill->SetTargetAndDrawRECTs(IRECT(400, 40, 600, 70));
    EXPECT_NEAR(pill->pillRect().L, 600.f - 20.f - labelWidth, kTolerance);
    EXPECT_EQ(pill->pillRect().T, 40.f);
    EXPECT_NEAR(title->GetRECT().R, pill->pillRect().L - 10.f, kTolerance);
}

// RenderOffscreen draws the controls, and that first draw is what lays out the pill.
TEST_F(UpdatePillTest, DrawnTwentyFourUnitsTallInTheFillColour) {
    const framework::OffscreenImage image = ui().RenderOffscreen();
    const IRECT r = pill->pillRect();
    ASSERT_FALSE(r.Empty()) << "the first draw computes the pill";
    // In a 30-tall area from 47 to 77, a 24-tall pill centred in it spans 50 to 74. So rows 51 and
    // 73 are filled and rows 49 and 75 are not, all sampled six units in from the pill's left
    // edge.
    const int x = static_cast<int>(r.L) + 6;
    EXPECT_EQ(image.PixelAt(x, 51), (framework::IColor{255, 252, 120, 92}));
    EXPECT_EQ(image.PixelAt(x, 73), (framework::IColor{255, 252, 120, 92}));
    EXPECT_NE(image.PixelAt(x, 49), (framework::IColor{255, 252, 120, 92}));
    EXPECT_NE(image.PixelAt(x, 75), (framework::IColor{255, 252, 120, 92}));

    // Hovered: the hover colour and the hand cursor; off the pill: the arrow again.
    ui().OnMouseMove(r.MW(), r.MH(), {});
    EXPECT_EQ(ui().GetMouseCursor(), framework::ECursor::Hand);
    EXPECT_EQ(ui().RenderOffscreen().PixelAt(x, 51), (framework::IColor{255, 253, 146, 124}));
    // Moving to y = 200, well below the header, takes the pointer off the pill.
    ui().OnMouseMove(r.MW(), 200.f, {});
    EXPECT_EQ(ui().GetMouseCursor(), framework::ECursor::Arrow);
}

TEST_F(UpdatePillTest, VanishesWithinOneFrameWhenChecksAreSwitchedOffFromTheMenu) {
    runFrame();
    ASSERT_FALSE(pill->pillRect().Empty());

    // Only the update callbacks are wired to the service, so item 14 reflects and toggles its
    // checking setting.
    editor::SettingsCallbacks callbacks;
    callbacks.updateRows = [this] { return service->settingsMenuRows(); };
    callbacks.updateSelected = [this](int index) { service->settingsMenuRowChosen(index); };
    auto* menu = ui().Attach(std::make_unique<editor::SettingsMenuControl>("0.12.4", callbacks));
    menu->showMenu({});
    ui().OnKeyDown({framework::IKeyPress::Key::Escape, {}, false, false});
    ASSERT_EQ(menu->menu().GetItem(14).text, "Check for updates");
    EXPECT_TRUE(menu->menu().GetItem(14).checked);

    framework::IPopupMenu chosen = menu->menu();
    chosen.SetChosenItemIdx(14);
    menu->OnPopupMenuSelection(&chosen);
    // Switching checks off writes an updates-off file in the maker data folder.
    EXPECT_TRUE(std::filesystem::exists(platform::makerDataFolder() / "updates-off"));

    IRECT area;
    // Without running a frame, the UI must already be dirty over the old pill area. The pill must
    // be empty, the title back at full width, and a point inside the old pill must no longer hit.
    ASSERT_TRUE(ui().IsDirty(area));
    EXPECT_TRUE(pill->pillRect().Empty());
    EXPECT_TRUE(area.Intersects(kPillArea)) << "the pill's area is redrawn in that frame";
    EXPECT_EQ(title->GetRECT(), kFullTitle);
    EXPECT_FALSE(pill->IsHit(570.f, 60.f));

    menu->showMenu({});
    ui().OnKeyDown({framework::IKeyPress::Key::Escape, {}, false, false});
    EXPECT_FALSE(menu->menu().GetItem(14).checked);

    // Switching checks on again brings the cached update back at once.
    menu->OnPopupMenuSelection(&chosen);
    // The same chosen item switches checks back on. After one frame the cached update shows again
    // and the title is narrowed below 560.
    runFrame();
    EXPECT_FALSE(pill->pillRect().Empty());
    EXPECT_LT(title->GetRECT().R, 560.f);
}

// One click lands 5 units left of the pill; the other lands at (430, 50), which is inside the pill
// area but left of the drawn pill. Both must reach the control underneath.
TEST_F(UpdatePillTest, ClicksBesideThePillAreNotTaken) {
    runFrame();
    const IRECT r = pill->pillRect();
    click(r.L - 5.f, r.MH());
    click(430.f, 50.f);
    EXPECT_EQ(below->presses, 2) << "the control under the pill area got both clicks";
    // Hit testing includes the pill's left edge and excludes its bottom edge.
    EXPECT_FALSE(pill->IsHit(r.L - 0.01f, r.MH()));
    EXPECT_TRUE(pill->IsHit(r.L, r.MH()));
    EXPECT_FALSE(pill->IsHit(r.MW(), r.B));
    EXPECT_EQ(ui().GetMouseCursor(), framework::ECursor::Arrow);
}

TEST_F(UpdatePillTest, NoUpdateMeansNoPill) {
    // The cache is rewritten with the current version, and refresh rereads it, so there is no
    // newer release to show.
    writeCachedFeed(R"({"orvalline":{"version":"0.12.4","page":"/orvalline"}})");
    service->refresh();
    runFrame();
    EXPECT_TRUE(pill->pillRect().Empty());
    EXPECT_TRUE(pill->label().empty());
    EXPECT_EQ(title->GetRECT(), kFullTitle);
    click(570.f, 60.f);
    EXPECT_EQ(below->presses, 1);
}

// A stand-in xdg-open first on PATH appends its arguments to a record, one call per line.
class UpdatePillOpenTest : public UpdatePillTest {
protected:
    // The script writes its argument count followed by the arguments, so one call with one
    // argument is recorded as "1 <page>". owner_all makes it executable, and the PATH override is
    // held in an optional member so it lasts as long as the fixture. The frame lays out the pill
    // before each test clicks it.
    void SetUp() override {
        UpdatePillTest::SetUp();
        record = temp_.path() / "xdg-open-calls";
        const std::filesystem::path bin = temp_.path() / "bin";
        std::filesystem::create_directories(bin);
        {
            std::ofstream script(bin / "xdg-open");
            script << "#!/bin/sh\necho \"$#\" \"$@\" >> '" << record.string() << "'\n";
        }
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        const char* oldPath = std::getenv("PATH");
        path.emplace("PATH", (bin.string() + ":" + (oldPath ? oldPath : "")).c_str());
        runFrame();
    }
    // The calls recorded once the record has stopped growing.
    std::vector<std::string> calls() {
        // Polls every 20 ms, at most 100 times (about two seconds). It returns once the record is
        // non-empty, unchanged since the previous read, and more than 25 polls have passed, which
        // leaves time for any late extra call to appear.
        std::vector<std::string> lines;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream in(record);
            std::vector<std::string> now;
            for (std::string line; std::getline(in, line);)
                now.push_back(line);
            if (!now.empty() && now == lines && i > 25) break;
            lines = now;
        }
        return lines;
    }

    std::filesystem::path record;
    std::optional<testsupport::ScopedEnvironment> path;
};

// A click in the middle of the pill must not reach the control underneath, and must run the script
// once with the page address as its only argument.
TEST_F(UpdatePillOpenTest, ClickOpensThePageWithXdgOpen) {
    const IRECT r = pill->pillRect();
    click(r.MW(), r.MH());
    EXPECT_EQ(below->presses, 0);
    EXPECT_EQ(calls(),
              std::vector<std::string>{"1 " + std::string(updates::kMakerSiteOrigin) + "/orvalline-0_13#notes"});
}

TEST_F(UpdatePillOpenTest, ADoubleClickOpensThePageOnce) {
    const IRECT r = pill->pillRect();
    click(r.MW(), r.MH());
    // The double click and release after the first click must not open the page a second time.
    ui().OnMouseDblClick(r.MW(), r.MH(), framework::IMouseMod{true});
    ui().OnMouseUp(r.MW(), r.MH(), framework::IMouseMod{true});
    EXPECT_EQ(calls().size(), 1u);
}

}  // namespace
