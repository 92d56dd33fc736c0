/*
 * Tests PresetBarControl, a row of previous and next arrows, a name box, Save, Save as, Delete and
 * an optional menu button, through the fixture's ui(): clicks at the centres of the rectangles
 * that layout() reports, key presses and offscreen renders. The bar sees the plug-in only through
 * PresetBarCallbacks. The fixture's fields current, currentFactory, modified and factoryNames are
 * what those callbacks report, while loaded, saved and menuAnchors record what the bar asked for.
 * User presets are real files of the presets store, so tests write them before attaching the bar
 * or before an action after which the bar fetches its list again. Delete arms on a first click and
 * deletes on a second.
 */
#include "editor/PresetBarControl.h"

#include "ControlFixture.h"
#include "platform/Files.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using editor::PresetBarCallbacks;
using editor::PresetBarControl;
using editor::PresetBarStyle;
using framework::IKeyPress;
using framework::IRECT;
namespace store = presets;

// Geometry values are products of fractions of the bar height, so they are compared within this
// tolerance rather than exactly.
constexpr float kTolerance = 1e-3f;

IKeyPress key(IKeyPress::Key k, std::string text = {}) { return IKeyPress{k, std::move(text), false, false}; }

// Scans the half-open pixel rectangle and returns the highest green value. The tests apply it to
// grey and white drawing, where green tracks brightness.
int brightestChannel(const framework::OffscreenImage& image, const IRECT& r) {
    int brightest = 0;
    for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
        for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x)
            brightest = std::max(brightest, image.PixelAt(x, y).G);
    return brightest;
}

// The bar wired to the real preset files under a temporary XDG_DATA_HOME; loading and saving
// only move the current name, which is all the bar sees of them.
class PresetBarTest : public editor_test::ControlFixture {
protected:
    void writePreset(const std::string& name) {
        // The bytes only need to make a file the store will write. The bar never reads them, since
        // it sees presets by name alone.
        const std::vector<uint8_t> state{'L', 'S', 'S', '1', 1, 2, 3};
        std::string error;
        ASSERT_TRUE(store::writePresetFile(store::presetsFolder(), name, state, error)) << error;
    }

    PresetBarCallbacks callbacks() {
        PresetBarCallbacks c;
        // The names are read from the folder on every call. Files written B, C, A are expected to
        // step as A, B, C.
        c.listNames = [] {
            std::vector<std::string> names;
            for (const store::PresetRecord& record : store::listPresets())
                names.push_back(record.name);
            return names;
        };
        c.currentName = [this] { return current; };
        // load only records the name and makes it current, so the next step starts from it.
        c.load = [this](const std::string& name) {
            loaded.push_back(name);
            current = name;
        };
        // save writes a real file, so the next list the bar fetches holds the new name.
        c.save = [this](const std::string& name) {
            writePreset(name);
            saved.push_back(name);
            current = name;
        };
        // Deletes the file of the first listed preset with that name and leaves current unchanged.
        // An unknown name deletes nothing.
        c.remove = [](const std::string& name) {
            for (const store::PresetRecord& record : store::listPresets()) {
                if (record.name != name) continue;
                std::string error;
                platform::removeFile(record.path, error);
                return;
            }
        };
        c.modified = [this] { return modified; };
        c.listFactoryNames = [this] { return factoryNames; };
        // Factory loads are recorded with a "factory " prefix so the two groups can be told apart
        // in loaded. They also set currentFactory, so the bar then sees a factory preset as
        // current.
        c.loadFactory = [this](const std::string& name) {
            loaded.push_back("factory " + name);
            current = name;
            currentFactory = true;
        };
        c.currentIsFactory = [this] { return currentFactory; };
        return c;
    }

    PresetBarControl& attachBar(bool withMenu = true) {
        PresetBarStyle style;
        style.textStyle = editor_test::labelStyle();
        std::function<void(const IRECT&)> showMenu;
        // With no showMenu function the bar gets none and lays out no menu button.
        if (withMenu) showMenu = [this](const IRECT& anchor) { menuAnchors.push_back(anchor); };
        // The bar is 720 by 32, the size that all expected geometry below is derived from.
        return *ui().Attach(std::make_unique<PresetBarControl>(IRECT(0, 0, 720, 32), style, callbacks(), showMenu));
    }

    void clickRegion(const PresetBarControl& bar, PresetBarControl::Region region) {
        const IRECT r = bar.layout().rectOf(region);
        // MW and MH are the rectangle's midpoints, so the click lands at the element's centre.
        click(r.MW(), r.MH());
    }

    // Escape is taken only while a menu or text entry is open, so the result tells whether one was
    // open. It also closes it, which later steps rely on.
    bool overlayOpen() { return ui().OnKeyDown(key(IKeyPress::Key::Escape)); }

    bool presetFileExists(const std::string& stem) {
        return std::filesystem::exists(store::presetsFolder() / (stem + ".lspreset"));
    }

    std::string current;
    bool currentFactory = false;
    std::vector<std::string> factoryNames;
    bool modified = false;
    std::vector<std::string> loaded;
    std::vector<std::string> saved;
    std::vector<IRECT> menuAnchors;
};

TEST_F(PresetBarTest, GeometryAtTheDefaultSize) {
    const PresetBarControl& bar = attachBar();
    const PresetBarControl::Geometry geo = bar.layout();

    // The pad 5.76 and element height 20.48 are 0.18 and 0.64 of the bar's height of 32. Because
    // 5.76 + 20.48 + 5.76 = 32, every element sits centred vertically.
    EXPECT_NEAR(geo.pad, 5.76f, kTolerance);
    EXPECT_NEAR(geo.elementHeight, 20.48f, kTolerance);
    for (const IRECT& r : {geo.previous, geo.nameBox, geo.next, geo.save, geo.saveAs, geo.remove, geo.menu}) {
        EXPECT_NEAR(r.T, 5.76f, kTolerance);
        EXPECT_NEAR(r.H(), 20.48f, kTolerance);
    }
    // 28 − 0.28 × 20.48 = 22.2656, so the previous arrow starts a fraction of the element height
    // left of x 28.
    EXPECT_NEAR(geo.previous.L, 28.f - 0.28f * 20.48f, kTolerance);
    EXPECT_NEAR(geo.nameBox.W(), 210.f, kTolerance);
    EXPECT_NEAR(geo.next.L, geo.nameBox.R, kTolerance);
    // The gaps and widths are multiples of the element height: 10.24 = 0.5 × 20.48, 69.632 = 3.4 ×
    // 20.48 and 3.2768 = 0.16 × 20.48.
    EXPECT_NEAR(geo.save.L - geo.next.R, 10.24f, kTolerance);
    for (const IRECT& button : {geo.save, geo.saveAs, geo.remove})
        EXPECT_NEAR(button.W(), 69.632f, kTolerance);
    EXPECT_NEAR(geo.saveAs.L - geo.save.R, 3.2768f, kTolerance);
    EXPECT_NEAR(geo.menu.W(), 20.48f, kTolerance);
    EXPECT_NEAR(720.f - geo.menu.R, 18.4704f, kTolerance);

    // Every element answers the hit test at its centre; the gaps between them and the bar's
    // margins belong to no element.
    for (int region = PresetBarControl::Previous; region <= PresetBarControl::Menu; ++region) {
        // The loop relies on the Region enumerators from Previous to Menu being consecutive
        // integers.
        const IRECT r = geo.rectOf(static_cast<PresetBarControl::Region>(region));
        EXPECT_EQ(bar.regionAt(r.MW(), r.MH()), region);
        EXPECT_EQ(bar.regionAt(r.L, r.T), region) << "left and top edges belong to the element";
        EXPECT_NE(bar.regionAt(r.R, r.MH()), region) << "right edge does not";
    }
    // Just past next.R lies the gap before Save. x 5 is left of the arrow at 22.27, and y 2 is
    // above the elements' top at 5.76.
    EXPECT_EQ(bar.regionAt(geo.next.R + 5.f, 16.f), PresetBarControl::None);
    EXPECT_EQ(bar.regionAt(5.f, 16.f), PresetBarControl::None);
    EXPECT_EQ(bar.regionAt(geo.save.MW(), 2.f), PresetBarControl::None);
}

TEST_F(PresetBarTest, WithoutAMenuCallbackThereIsNoMenuButton) {
    PresetBarControl& bar = attachBar(false);
    const PresetBarControl::Geometry geo = bar.layout();
    EXPECT_TRUE(geo.menu.Empty());
    EXPECT_NEAR(geo.nameBox.W(), 210.f, kTolerance);

    // The menu button would span 720 − 18.4704 − 20.48 = 681.0496 to 701.5296 at the elements'
    // height.
    const IRECT whereMenuWouldBe(720.f - 18.4704f - 20.48f, 5.76f, 720.f - 18.4704f, 26.24f);
    const framework::OffscreenImage image = ui().RenderOffscreen();
    EXPECT_LT(brightestChannel(image, whereMenuWouldBe), 30) << "no menu bars drawn";
    // A sweep every half unit along y 16 must never hit a Menu region.
    for (float x = 0.f; x < 720.f; x += 0.5f)
        EXPECT_NE(bar.regionAt(x, 16.f), PresetBarControl::Menu);
}

TEST_F(PresetBarTest, NoPresetFilesLeavesTheBarDimAndInert) {
    PresetBarControl& bar = attachBar();
    const PresetBarControl::Geometry geo = bar.layout();
    const framework::OffscreenImage image = ui().RenderOffscreen();

    // Arrows in the dim colour (107/255 of 250 over the 17 background), not the text colour.
    for (const IRECT& arrow : {geo.previous, geo.next}) {
        const int centre = image.PixelAt(static_cast<int>(arrow.MW()), static_cast<int>(arrow.MH())).G;
        // Integer arithmetic gives 17 + 233 × 107 / 255 = 17 + 97 = 114 for the dim arrow, checked
        // within 6.
        EXPECT_NEAR(centre, 17 + (250 - 17) * 107 / 255, 6);
    }
    // "no preset" is drawn, and only in the dim colour.
    const IRECT nameInside = geo.nameBox.GetPadded(-3.f);
    const int brightest = brightestChannel(image, nameInside);
    EXPECT_GT(brightest, 60);
    // Over the name box's background of 20, the dim colour is 20 + 96 = 116, plus 4 of slack.
    // Above 60 shows the text was drawn at all.
    EXPECT_LE(brightest, 20 + (250 - 20) * 107 / 255 + 4);

    // With no presets none of these clicks may load, save or arm. overlayOpen shows the name box
    // opened no menu.
    clickRegion(bar, PresetBarControl::Previous);
    clickRegion(bar, PresetBarControl::Next);
    clickRegion(bar, PresetBarControl::NameBox);
    EXPECT_FALSE(overlayOpen()) << "no preset menu without presets";
    clickRegion(bar, PresetBarControl::Save);
    clickRegion(bar, PresetBarControl::Delete);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(bar.armedName().empty());
}

TEST_F(PresetBarTest, StepsWrapAroundAndStartFromTheEndsForAnUnknownName) {
    for (const char* name : {"B", "C", "A"})
        writePreset(name);
    PresetBarControl& bar = attachBar();

    struct Case {
        std::string current;
        PresetBarControl::Region arrow;
        std::string expected;
    };
    const Case cases[] = {
        {"B", PresetBarControl::Previous, "A"},    {"B", PresetBarControl::Next, "C"},
        {"C", PresetBarControl::Next, "A"},        {"A", PresetBarControl::Previous, "C"},
        {"gone", PresetBarControl::Previous, "C"}, {"gone", PresetBarControl::Next, "A"},
        {"", PresetBarControl::Next, "A"},
    };
    for (const Case& c : cases) {
        // current is read through the callback at click time, so changing it between clicks steers
        // the bar without attaching it again.
        current = c.current;
        loaded.clear();
        // An unknown name steps to the last preset with Previous and the first with Next, and an
        // empty name behaves the same.
        clickRegion(bar, c.arrow);
        ASSERT_EQ(loaded.size(), 1u) << c.current;
        EXPECT_EQ(loaded[0], c.expected) << "from " << c.current;
    }

    // With presets the arrows are lit.
    const framework::OffscreenImage image = ui().RenderOffscreen();
    const IRECT next = bar.layout().next;
    // Lit arrows show green above 240, compared with 114 when dim.
    EXPECT_GT(image.PixelAt(static_cast<int>(next.MW()), static_cast<int>(next.MH())).G, 240);
}

TEST_F(PresetBarTest, PresetMenuTicksTheCurrentNameAndLoadsTheChosenOne) {
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        writePreset(name);
    current = "Beta";
    PresetBarControl& bar = attachBar();

    // The menu opens with nothing highlighted, so three Down presses reach the third name, Gamma.
    clickRegion(bar, PresetBarControl::NameBox);
    // Third entry: three steps down from no highlight, then Enter.
    for (int i = 0; i < 3; ++i)
        ui().OnKeyDown(key(IKeyPress::Key::Down));
    ui().OnKeyDown(key(IKeyPress::Key::Enter));
    EXPECT_EQ(loaded, std::vector<std::string>{"Gamma"});

    // A result outside the names the menu showed is ignored.
    framework::IPopupMenu stale;
    for (int i = 0; i < 5; ++i)
        stale.AddItem("x");
    // Index 4 lies past the three names the menu showed, so this selection is ignored, as is the
    // null one below.
    stale.SetChosenItemIdx(4);
    bar.OnPopupMenuSelection(&stale);
    bar.OnPopupMenuSelection(nullptr);
    EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(PresetBarTest, DeleteAsksOnceThenDeletes) {
    for (const char* name : {"A", "B", "C"})
        writePreset(name);
    current = "B";
    PresetBarControl& bar = attachBar();

    // The first click only arms for the current name, so the file stays.
    clickRegion(bar, PresetBarControl::Delete);
    EXPECT_EQ(bar.armedName(), "B");
    EXPECT_TRUE(presetFileExists("B"));

    // Moving to "Save" disarms; the next click on the button only arms again.
    const IRECT save = bar.layout().save;
    // Hovering another element disarms.
    ui().OnMouseMove(save.MW(), save.MH(), {});
    EXPECT_TRUE(bar.armedName().empty());
    clickRegion(bar, PresetBarControl::Delete);
    EXPECT_EQ(bar.armedName(), "B");
    EXPECT_TRUE(presetFileExists("B"));

    // A click on another part of the bar disarms, and so does leaving the bar.
    click(5.f, 16.f);
    EXPECT_TRUE(bar.armedName().empty());
    clickRegion(bar, PresetBarControl::Delete);
    ui().OnMouseLeave();
    EXPECT_TRUE(bar.armedName().empty());

    // Armed for one name, then the current name changes: the click re-arms for the new one.
    clickRegion(bar, PresetBarControl::Delete);
    current = "C";
    // The bar is armed for B, but the current name is now C, so this click arms for C and deletes
    // neither file.
    clickRegion(bar, PresetBarControl::Delete);
    EXPECT_EQ(bar.armedName(), "C");
    EXPECT_TRUE(presetFileExists("C"));

    current = "B";
    clickRegion(bar, PresetBarControl::Delete);
    // Two clicks on the same name: the first arms, the second deletes.
    clickRegion(bar, PresetBarControl::Delete);
    EXPECT_FALSE(presetFileExists("B"));
    EXPECT_TRUE(bar.armedName().empty());
    EXPECT_EQ(current, "B") << "deleting keeps the current name";

    // The list was fetched again: stepping from the deleted name starts at the ends.
    clickRegion(bar, PresetBarControl::Next);
    EXPECT_EQ(loaded, std::vector<std::string>{"A"});
}

TEST_F(PresetBarTest, ArmedButtonTurnsOrange) {
    writePreset("Kick");
    current = "Kick";
    PresetBarControl& bar = attachBar();
    const IRECT button = bar.layout().remove;
    // Counts pixels whose red exceeds blue by more than 60, the measure of orange used here. The
    // grey or white of the unarmed button keeps R close to B.
    const auto orangePixels = [&] {
        const framework::OffscreenImage image = ui().RenderOffscreen();
        int count = 0;
        for (int y = static_cast<int>(button.T); y < static_cast<int>(button.B); ++y)
            for (int x = static_cast<int>(button.L); x < static_cast<int>(button.R); ++x)
                if (image.PixelAt(x, y).R > image.PixelAt(x, y).B + 60) ++count;
        return count;
    };

    EXPECT_EQ(orangePixels(), 0);
    clickRegion(bar, PresetBarControl::Delete);
    EXPECT_GT(orangePixels(), 40) << "outline and label in the armed colour";
}

TEST_F(PresetBarTest, LongNamesEndInAnEllipsisAndKeepTheModifiedMarker) {
    PresetBarControl& bar = attachBar();
    // The UTF-8 encoding of the horizontal ellipsis, three bytes long.
    const std::string ellipsis = "\xE2\x80\xA6";
    const framework::IText style = editor_test::labelStyle();
    const std::string longName =
        "A very long preset name that cannot fit into the name box of the bar \xC3\xA9\xC3\xA9";

    const float width = 120.f;
    // The result must end in the ellipsis, keep a prefix of the name and fit in 120 units. Keeping
    // one more byte must not fit.
    const std::string fitted = bar.fitWithEllipsis(longName, width);
    ASSERT_GE(fitted.size(), ellipsis.size());
    EXPECT_EQ(fitted.substr(fitted.size() - ellipsis.size()), ellipsis);
    const std::string kept = fitted.substr(0, fitted.size() - ellipsis.size());
    EXPECT_EQ(longName.compare(0, kept.size(), kept), 0);
    EXPECT_LE(ui().MeasureText(style, fitted), width);
    EXPECT_GT(ui().MeasureText(style, longName.substr(0, kept.size() + 1) + ellipsis), width)
        << "as much of the name as fits is kept";

    // Multi-byte characters are removed whole.
    const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    // Eight two-byte characters make 16 bytes, given a width just short of their full width. Whole
    // characters leave an even prefix plus a 3-byte ellipsis, an odd size, while a split character
    // would make it even.
    const std::string fittedAccents = bar.fitWithEllipsis(accents, ui().MeasureText(style, accents) - 1.f);
    EXPECT_EQ(fittedAccents.size() % 2, ellipsis.size() % 2) << "no half of a two-byte character left";

    EXPECT_EQ(bar.fitWithEllipsis("Short", 200.f), "Short");
    EXPECT_EQ(bar.fitWithEllipsis(longName, 1.f), ellipsis) << "nothing fits: the ellipsis alone";
    // The cache answers for the same text and a width within half a unit.
    const std::string again = bar.fitWithEllipsis(longName, 1.f);
    // A width of 1.4 differs from 1 by 0.4, so this call must return exactly what the width-1 call
    // did.
    EXPECT_EQ(bar.fitWithEllipsis(longName, 1.4f), again);

    // Drawn in the bar, the modified marker stays inside the name box after the ellipsis.
    current = longName;
    modified = true;
    const PresetBarControl::Geometry geo = bar.layout();
    // The inner width is the name box less the pad on each side: 210 − 2 × 5.76 = 198.48. The
    // star's width is kept free before fitting, so the star follows the ellipsis.
    const float inner = geo.nameBox.W() - 2.f * geo.pad;
    const float star = ui().MeasureText(style, "*");
    const std::string shown = bar.fitWithEllipsis(longName, inner - star) + "*";
    EXPECT_LE(ui().MeasureText(style, shown), inner);
    EXPECT_EQ(shown.substr(shown.size() - 1 - ellipsis.size()), ellipsis + "*");

    // modified is read at every draw, so the two renders differ only by the marker.
    const framework::OffscreenImage marked = ui().RenderOffscreen();
    modified = false;
    const framework::OffscreenImage unmarked = ui().RenderOffscreen();
    bool differs = false;
    for (int x = static_cast<int>(geo.nameBox.L); x < static_cast<int>(geo.nameBox.R); ++x)
        for (int y = static_cast<int>(geo.nameBox.T); y < static_cast<int>(geo.nameBox.B); ++y)
            differs = differs || !(marked.PixelAt(x, y) == unmarked.PixelAt(x, y));
    EXPECT_TRUE(differs) << "the marker is drawn";
    // This strip lies in the name box's right padding, from R − pad + 1 to R − 2. Text there would
    // run past the inner width.
    const IRECT outside(geo.nameBox.R - geo.pad + 1.f, geo.nameBox.T + 3.f, geo.nameBox.R - 2.f, geo.nameBox.B - 3.f);
    EXPECT_LT(brightestChannel(marked, outside), 60) << "no text beyond the inner width";
}

TEST_F(PresetBarTest, SaveWritesTheCurrentNameAndSaveAsTrimsTheEntry) {
    PresetBarControl& bar = attachBar();

    // Type "  Mix " into a fresh entry and confirm it.
    clickRegion(bar, PresetBarControl::SaveAs);
    // The entry opened by Save as gets "  Mix ", which is trimmed to "Mix" on Enter.
    for (const char* c : {" ", " ", "M", "i", "x", " "})
        ui().OnKeyDown(key(IKeyPress::Key::Character, c));
    ui().OnKeyDown(key(IKeyPress::Key::Enter));
    EXPECT_EQ(saved, std::vector<std::string>{"Mix"});
    EXPECT_TRUE(presetFileExists("Mix"));

    // Tabs are trimmed as well; an entry of blanks only or a cancelled entry saves nothing.
    bar.OnTextEntryCompletion(std::string("  Drums\t"));
    bar.OnTextEntryCompletion(std::string(" \t \t"));
    bar.OnTextEntryCompletion(std::nullopt);
    clickRegion(bar, PresetBarControl::SaveAs);
    ui().OnKeyDown(key(IKeyPress::Key::Escape));
    EXPECT_EQ(saved, (std::vector<std::string>{"Mix", "Drums"}));

    // "Save" writes the current name again.
    clickRegion(bar, PresetBarControl::Save);
    EXPECT_EQ(saved, (std::vector<std::string>{"Mix", "Drums", "Drums"}));

    // After a completed entry the list was fetched again: both presets are there to step through.
    current = "";
    clickRegion(bar, PresetBarControl::Next);
    EXPECT_EQ(loaded, std::vector<std::string>{"Drums"});
}

TEST_F(PresetBarTest, MenuButtonOpensTheSettingsMenuAtItsRectangle) {
    PresetBarControl& bar = attachBar();
    clickRegion(bar, PresetBarControl::Menu);
    ASSERT_EQ(menuAnchors.size(), 1u);
    // The anchor passed to showMenu is exactly the menu button's rectangle.
    EXPECT_EQ(menuAnchors[0], bar.layout().menu);
}

}  // namespace

// The user's presets and the factory's, one list in two groups: how each state of the bar steps,
// saves and deletes. Loads of factory presets are recorded as "factory <name>".
TEST_F(PresetBarTest, FactoryGroupFollowsTheUsersPresets) {
    // The three outcomes of Save: it writes the current name, it opens the Save as entry because a
    // factory preset is current, or it does nothing because there is no current name.
    enum class SaveDoes { Saves, AsksForAName, Nothing };
    struct Case {
        const char* state;
        std::vector<std::string> user, factory;
        std::string current;
        bool currentFactory;
        std::string previous, next;
        SaveDoes save;
        bool deletable;
    };
    // User names come first, then factory names, as one list that wraps at both ends. So the last
    // user preset B steps to factory F1, and the last factory preset F2 steps to A. When a name is
    // in both groups, currentFactory decides which one is current: the user's F1 steps on to
    // factory F1, and factory F1 steps back to the user's F1.
    const Case cases[] = {
        {"user only", {"A", "B"}, {}, "B", false, "A", "A", SaveDoes::Saves, true},
        {"factory only", {}, {"F1", "F2"}, "F1", true, "factory F2", "factory F2", SaveDoes::AsksForAName, false},
        {"factory only, no current", {}, {"F1", "F2"}, "", false, "factory F2", "factory F1", SaveDoes::Nothing, false},
        {"both, last user", {"A", "B"}, {"F1", "F2"}, "B", false, "A", "factory F1", SaveDoes::Saves, true},
        {"both, first factory", {"A", "B"}, {"F1", "F2"}, "F1", true, "B", "factory F2", SaveDoes::AsksForAName, false},
        {"both, last factory", {"A", "B"}, {"F1", "F2"}, "F2", true, "factory F1", "A", SaveDoes::AsksForAName, false},
        {"clash, the user's", {"A", "F1"}, {"F1", "F2"}, "F1", false, "A", "factory F1", SaveDoes::Saves, true},
        {"clash, the factory's",
         {"A", "F1"},
         {"F1", "F2"},
         "F1",
         true,
         "F1",
         "factory F2",
         SaveDoes::AsksForAName,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Each case starts from an empty folder, so only its own user names exist.
        std::filesystem::remove_all(store::presetsFolder());
        for (const std::string& name : c.user)
            writePreset(name);
        factoryNames = c.factory;
        PresetBarControl& bar = attachBar();

        for (const auto& [arrow, expected] :
             {std::pair{PresetBarControl::Previous, c.previous}, std::pair{PresetBarControl::Next, c.next}}) {
            current = c.current;
            currentFactory = c.currentFactory;
            loaded.clear();
            clickRegion(bar, arrow);
            EXPECT_EQ(loaded, std::vector<std::string>{expected});
        }

        current = c.current;
        currentFactory = c.currentFactory;
        saved.clear();
        clickRegion(bar, PresetBarControl::Save);
        EXPECT_EQ(saved, c.save == SaveDoes::Saves ? std::vector<std::string>{c.current} : std::vector<std::string>{});
        // overlayOpen also closes the Save as entry, so the Delete click below reaches the bar.
        EXPECT_EQ(overlayOpen(), c.save == SaveDoes::AsksForAName) << "the name entry of Save as";

        // Delete arms only for a user preset, and the button is lit only then.
        clickRegion(bar, PresetBarControl::Delete);
        EXPECT_EQ(bar.armedName(), c.deletable ? c.current : std::string());
        // Leaving the bar disarms it before rendering, so the label is measured in its lit or dim
        // colour rather than the armed orange.
        ui().OnMouseLeave();
        const framework::OffscreenImage image = ui().RenderOffscreen();
        const int label = brightestChannel(image, bar.layout().remove.GetPadded(-4.f));
        // Lit means green above 200. Dim uses the same bound of 116 + 4 as the empty name box.
        if (c.deletable)
            EXPECT_GT(label, 200);
        else
            EXPECT_LE(label, 20 + (250 - 20) * 107 / 255 + 4);
        // Each case clicks Delete only once, which arms at most, so every user file must remain.
        for (const std::string& name : c.user)
            EXPECT_TRUE(presetFileExists(name)) << name;
        // Removing the bar makes the next case's bar the only control.
        ui().RemoveAllControls();
    }
}

TEST_F(PresetBarTest, PresetMenuShowsTheFactoryGroupUnderAHeading) {
    writePreset("Mine");
    writePreset("Shared");
    factoryNames = {"Shared", "Theirs"};
    current = "Shared";
    currentFactory = true;
    PresetBarControl& bar = attachBar();

    clickRegion(bar, PresetBarControl::NameBox);
    // overlayOpen confirms the menu opened and closes it with Escape. presetMenu still holds the
    // items to inspect.
    EXPECT_TRUE(overlayOpen());
    const framework::IPopupMenu* menu = &bar.presetMenu();
    std::vector<std::string> texts;
    for (const framework::IPopupMenu::Item& item : menu->Items())
        texts.push_back(item.separator ? "---" : item.enabled ? item.text : "(" + item.text + ")");
    EXPECT_EQ(texts, (std::vector<std::string>{"Mine", "Shared", "---", "(Factory)", "Shared", "Theirs"}));
    // Index 1 is the user's Shared and index 4 the factory's. currentFactory is true, so only the
    // factory one is ticked.
    EXPECT_FALSE(menu->GetItem(1).checked) << "the user's preset of the same name is not the current one";
    EXPECT_TRUE(menu->GetItem(4).checked);

    // Each item loads from its own group; the separator and the heading load nothing.
    for (const int index : {1, 2, 3, 4}) {
        // Each selection is made on a copy with its own chosen index. Index 1 loads the user's
        // Shared, index 4 the factory's, and the separator at 2 and the heading at 3 load nothing.
        framework::IPopupMenu chosen = *menu;
        chosen.SetChosenItemIdx(index);
        bar.OnPopupMenuSelection(&chosen);
    }
    EXPECT_EQ(loaded, (std::vector<std::string>{"Shared", "factory Shared"}));
}
