/*
 * Tests the settings menu control against a fixture whose callbacks read plain member values and
 * log every setter call as short text. Each test attaches a SettingsMenuControl and opens it with
 * showMenu. It then checks the built items (text, separators, ticks, enabled state) or makes a
 * choice, either by passing a copy of the menu with a chosen index to OnPopupMenuSelection or by
 * keyboard presses, and compares the log. Pressing Escape after showMenu closes the open menu,
 * while control.menu() still returns the items that showMenu built, so they can be inspected.
 */
#include "editor/SettingsMenuControl.h"

#include "ControlFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using editor::SettingsCallbacks;
using editor::SettingsMenuControl;
using framework::IKeyPress;
using framework::IPopupMenu;

// Settings held in plain members; every change is logged as "what:value".
class SettingsMenuTest : public editor_test::ControlFixture {
protected:
    // The getters capture this and read the members when called. Changing scale, theme or autoGain
    // before a showMenu therefore changes which items that menu ticks. The setters only append to
    // the log and never change the members.
    SettingsCallbacks callbacks() {
        SettingsCallbacks c;
        c.windowScale = [this] { return scale; };
        // to_string prints six decimals and substr keeps four characters: 0.75f gives "0.750000"
        // and is logged as "0.75", and 2.f is logged as "2.00".
        c.setWindowScale = [this](float s) { log.push_back("scale:" + std::to_string(s).substr(0, 4)); };
        c.theme = [this] { return theme; };
        c.setTheme = [this](int t) { log.push_back("theme:" + std::to_string(t)); };
        c.autoGain = [this] { return autoGain; };
        c.setAutoGain = [this](bool on) { log.push_back(std::string("autogain:") + (on ? "on" : "off")); };
        // The two update rows become items 14 and 15. The tests expect item 14 ticked, item 15 to
        // be a separator, and choosing them to report indexes 0 and 1.
        c.updateRows = [] {
            return std::vector<updates::MenuRow>{{"Check for updates", true, false}, {"", false, true}};
        };
        c.updateSelected = [this](int index) { log.push_back("update:" + std::to_string(index)); };
        c.copyAToB = [this] { log.push_back("copy"); };
        return c;
    }

    // The version string passed here ends up in the text of the menu's last item.
    SettingsMenuControl& attachMenu() {
        return *ui().Attach(std::make_unique<SettingsMenuControl>("0.12.4", callbacks()));
    }

    // Selects the item at index the way a user with a keyboard would.
    void chooseWithKeys(const IPopupMenu& menu, int index) {
        for (int i = 0; i <= index; ++i) {
            const IPopupMenu::Item& item = menu.GetItem(i);
            if (item.enabled && !item.separator) ui().OnKeyDown({IKeyPress::Key::Down, {}, false, false});
        }
        ui().OnKeyDown({IKeyPress::Key::Enter, {}, false, false});
    }

    // With these starting values, a newly built menu ticks item 10 (Window 1x) and item 7, because
    // theme t ticks item t+2.
    float scale = 1.f;
    int theme = 5;
    bool autoGain = false;
    std::vector<std::string> log;
};

// A newly attached control is hidden, ignores the mouse and has an empty rectangle, so it is
// reachable only through showMenu.
TEST_F(SettingsMenuTest, RowsInOrderWithTheVersionLineDisabled) {
    SettingsMenuControl& control = attachMenu();
    EXPECT_TRUE(control.IsHidden());
    EXPECT_TRUE(control.GetIgnoreMouse());
    EXPECT_TRUE(control.GetRECT().Empty());

    control.showMenu({600, 6, 620, 26});
    const IPopupMenu& menu = control.menu();
    const std::vector<std::string> texts{"Auto gain (output as loud as the input)",
                                         "",
                                         "Green",
                                         "Red",
                                         "Orange",
                                         "Blue",
                                         "Purple",
                                         "DAW color",
                                         "",
                                         "Window 0.75x",
                                         "Window 1x",
                                         "Window 1.5x",
                                         "Window 2x",
                                         "",
                                         "Check for updates",
                                         "",
                                         "Copy A \u2192 B",
                                         "",
                                         "Orvalline 0.12.4"};
    // There are nineteen items in total; the separators at 1, 8, 13, 15 and 17 split them into
    // auto gain, themes, window sizes, update rows, copy and the version line.
    ASSERT_EQ(menu.NItems(), static_cast<int>(texts.size()));
    for (int i = 0; i < menu.NItems(); ++i)
        EXPECT_EQ(menu.GetItem(i).text, texts[static_cast<size_t>(i)]) << i;
    for (int separator : {1, 8, 13, 15, 17})
        EXPECT_TRUE(menu.GetItem(separator).separator) << separator;
    EXPECT_FALSE(menu.GetItem(18).enabled);
    EXPECT_TRUE(menu.GetItem(14).checked);

    // The menu is open: Escape dismisses it and changes nothing.
    EXPECT_TRUE(ui().OnKeyDown({IKeyPress::Key::Escape, {}, false, false}));
    EXPECT_TRUE(log.empty());
}

// Ticks are recomputed from the getters on every showMenu, so each case reopens the menu and then
// closes it with Escape.
TEST_F(SettingsMenuTest, TicksFollowTheCurrentSettings) {
    SettingsMenuControl& control = attachMenu();
    struct Case {
        float scale;
        int tickedScaleItem;  // -1: none
    };
    // 1.49 still ticks the 1.5x item while 1.47 ticks nothing. A scale therefore matches a size
    // when it is within roughly 0.01 to 0.03 of it, and 1.25 matches none of the sizes.
    const Case cases[] = {{0.75f, 9}, {1.f, 10}, {1.5f, 11}, {1.49f, 11}, {1.47f, -1}, {2.f, 12}, {1.25f, -1}};
    for (const Case& c : cases) {
        scale = c.scale;
        control.showMenu({});
        ui().OnKeyDown({IKeyPress::Key::Escape, {}, false, false});
        for (int item = 9; item <= 12; ++item)
            EXPECT_EQ(control.menu().GetItem(item).checked, item == c.tickedScaleItem) << c.scale << " item " << item;
    }

    // Odd values of t switch auto gain on, so both states of item 0 are checked alongside the six
    // theme ticks.
    for (int t = 0; t < 6; ++t) {
        theme = t;
        autoGain = t % 2 == 1;
        control.showMenu({});
        ui().OnKeyDown({IKeyPress::Key::Escape, {}, false, false});
        for (int item = 2; item <= 7; ++item)
            EXPECT_EQ(control.menu().GetItem(item).checked, item - 2 == t);
        EXPECT_EQ(control.menu().GetItem(0).checked, autoGain);
    }
}

// The menu is built once and closed; each case then copies it, sets the chosen index and calls
// OnPopupMenuSelection directly.
TEST_F(SettingsMenuTest, EachSelectionHasItsEffect) {
    SettingsMenuControl& control = attachMenu();
    control.showMenu({});
    ui().OnKeyDown({IKeyPress::Key::Escape, {}, false, false});

    struct Case {
        int item;
        std::vector<std::string> expected;
    };
    // Theme items report their index minus 2, and update rows report their index minus 14.
    // Separators, the disabled version line (18) and a dismissed choice (-1) log nothing.
    const Case cases[] = {
        {0, {"autogain:on"}},
        {1, {}},
        {2, {"theme:0"}},
        {5, {"theme:3"}},
        {7, {"theme:5"}},
        {8, {}},
        {9, {"scale:0.75"}},
        {10, {"scale:1.00"}},
        {11, {"scale:1.50"}},
        {12, {"scale:2.00"}},
        {13, {}},
        {14, {"update:0"}},
        {15, {"update:1"}},
        {16, {"copy"}},
        {17, {}},
        {18, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        IPopupMenu chosen = control.menu();
        chosen.SetChosenItemIdx(c.item);
        control.OnPopupMenuSelection(&chosen);
        EXPECT_EQ(log, c.expected) << "item " << c.item;
    }

    // Auto gain toggles from its current state; a dismissed menu does nothing.
    log.clear();
    // With autoGain already on, item 0 logs off, which shows that the setter receives the negation
    // of the current value. A null selection logs nothing.
    autoGain = true;
    IPopupMenu chosen = control.menu();
    chosen.SetChosenItemIdx(0);
    control.OnPopupMenuSelection(&chosen);
    control.OnPopupMenuSelection(nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"autogain:off"});
}

// Without slots to copy, the version line follows the update rows, and a dismissed choice (-1)
// reaches nothing.
TEST_F(SettingsMenuTest, WithoutTheCopyCallbackTheMenuHasNoCopyItem) {
    SettingsCallbacks noCopy = callbacks();
    noCopy.copyAToB = nullptr;
    SettingsMenuControl& control = *ui().Attach(std::make_unique<SettingsMenuControl>("0.12.4", std::move(noCopy)));
    control.showMenu({});
    ui().OnKeyDown({IKeyPress::Key::Escape, {}, false, false});
    // Removing the copy item and its separator takes two items off the nineteen, which moves the
    // version line from 18 to 16.
    ASSERT_EQ(control.menu().NItems(), 17);
    EXPECT_EQ(control.menu().GetItem(16).text, "Orvalline 0.12.4");
    for (const int item : {-1, 16}) {
        IPopupMenu chosen = control.menu();
        chosen.SetChosenItemIdx(item);
        control.OnPopupMenuSelection(&chosen);
    }
    EXPECT_TRUE(log.empty());
}

// Choosing item 12 logs scale 2.00, and item 3 logs theme 1 (3 minus 2).
TEST_F(SettingsMenuTest, ChoosingFromTheOpenMenuReachesTheCallbacks) {
    SettingsMenuControl& control = attachMenu();
    control.showMenu({600, 6, 620, 26});
    chooseWithKeys(control.menu(), 12);
    // The menu is reopened before the second choice because Enter closes it.
    control.showMenu({600, 6, 620, 26});
    chooseWithKeys(control.menu(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"scale:2.00", "theme:1"}));
}

}  // namespace
