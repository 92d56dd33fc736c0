/*
 * Tests the overlays that IGraphics opens above its controls: text entry fields, popup menus,
 * message boxes, value prompts, and OpenURL. The Editor fixture links the test delegate's UI to
 * the graphics and sets a platform that records focus and cursor changes. It then attaches one
 * FieldControl, bound to parameter 0, which records every text result and menu choice it is given.
 * Tests drive the overlays only through OnKeyDown, OnMouseDown, OnMouseMove and RenderOffscreen.
 * They check what reaches the field, the delegate and the platform, and which pixels were drawn.
 */
#include "TestDelegate.h"

#include "framework/graphics/IGraphics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace framework;
using Key = IKeyPress::Key;

namespace {

// Each completion is recorded in order: the text on confirm, or nullopt on cancel. The menu index
// is recorded as chosen, or -2 when the menu is closed without a choice. menu is the item list
// that tests open as a popup.
class FieldControl : public IControl {
public:
    explicit FieldControl(const IRECT& bounds, int param = kNoParameter) : IControl(bounds, param) {}
    void Draw(Canvas&) override {}
    void OnTextEntryCompletion(const std::optional<std::string>& text) override { results.push_back(text); }
    void OnPopupMenuSelection(IPopupMenu* chosen) override {
        choices.push_back(chosen ? chosen->GetChosenItemIdx() : -2);
    }
    std::vector<std::optional<std::string>> results;
    std::vector<int> choices;
    IPopupMenu menu;
};

struct Editor {
    // The UI and platform links are set before the field is attached, and the destructor clears
    // them in reverse order.
    Editor() : graphics(delegate, 720, 508, 60, 1.f) {
        delegate.SetUI(&graphics);
        graphics.SetPlatform(&platform);
        field = graphics.Attach(std::make_unique<FieldControl>(IRECT{100, 100, 220, 114}, 0));
    }
    ~Editor() {
        graphics.SetPlatform(nullptr);
        delegate.SetUI(nullptr);
    }
    // Sends one Character key per byte, so only ASCII text may go through here; a multi-byte
    // character such as kMinusSign must be sent whole with OnKeyDown.
    void type(const std::string& text) {
        for (const char c : text)
            graphics.OnKeyDown({Key::Character, std::string(1, c)});
    }

    // Records cursor and focus requests in order so tests can compare the whole sequence; resize
    // requests are ignored.
    struct Platform : IGraphicsPlatform {
        void RequestResize(int, int) override {}
        void ShowCursor(ECursor cursor) override { cursors.push_back(cursor); }
        void SetKeyboardFocus(bool focus) override { focusChanges.push_back(focus); }
        std::vector<bool> focusChanges;
        std::vector<ECursor> cursors;
    } platform;
    testing_support::TestDelegate delegate;
    IGraphics graphics;
    FieldControl* field;
};

// A three-byte UTF-8 character that counts as one character in a field's length limit.
const std::string kMinusSign = "\xE2\x88\x92";

// The prefilled "0.0" is replaced by typing. The minus sign, then "6" and "x", then Backspace
// leave minus followed by 6. The field takes focus on opening and releases it on Enter.
TEST(TextEntry, TypingReplacesThePrefilledTextAndEnterConfirms) {
    Editor editor;
    editor.graphics.CreateTextEntry(*editor.field, IText{}, editor.field->GetRECT(), "0.0", 24);
    EXPECT_EQ(editor.platform.focusChanges, (std::vector<bool>{true}));
    // Up returns false while a text field is open, so the key is left for someone else.
    EXPECT_FALSE(editor.graphics.OnKeyDown({Key::Up, ""}));  // not for a text field
    editor.graphics.OnKeyDown({Key::Character, kMinusSign});
    editor.type("6x");
    editor.graphics.OnKeyDown({Key::Backspace, ""});
    EXPECT_TRUE(editor.field->results.empty());
    EXPECT_TRUE(editor.graphics.OnKeyDown({Key::Enter, ""}));
    ASSERT_EQ(editor.field->results.size(), 1u);
    EXPECT_EQ(editor.field->results[0], kMinusSign + "6");
    EXPECT_EQ(editor.platform.focusChanges, (std::vector<bool>{true, false}));
    // Once the field has closed, Enter is no longer handled.
    EXPECT_FALSE(editor.graphics.OnKeyDown({Key::Enter, ""}));
}

TEST(TextEntry, EditingKeysEscapeAndClicksElsewhere) {
    Editor editor;
    const IRECT r = editor.field->GetRECT();
    editor.graphics.CreateTextEntry(*editor.field, IText{}, r, "abc", 4);
    // Trace with the limit of 4: Home puts the caret before "abc". "1" gives "1abc", and "2" is
    // refused because it would make 5 characters. Delete removes "a" to give "1bc". End then Left
    // puts the caret before "c", so "Z" gives "1bZc".
    editor.graphics.OnKeyDown({Key::Home, ""});
    editor.type("12");  // the length limit is 4 characters
    editor.graphics.OnKeyDown({Key::Delete, ""});
    editor.graphics.OnKeyDown({Key::End, ""});
    editor.graphics.OnKeyDown({Key::Left, ""});
    editor.type("Z");
    editor.graphics.OnMouseDown(r.MW(), r.MH(), {});  // inside: keeps editing
    // A click outside the field confirms it with the text as it stands.
    editor.graphics.OnMouseDown(500, 400, {});        // elsewhere: confirms
    editor.graphics.CreateTextEntry(*editor.field, IText{}, r, "keep", 24);
    editor.type("typed");
    // Escape cancels, so the second result is nullopt.
    editor.graphics.OnKeyDown({Key::Escape, ""});
    ASSERT_EQ(editor.field->results.size(), 2u);
    EXPECT_EQ(editor.field->results[0], "1bZc");
    EXPECT_EQ(editor.field->results[1], std::nullopt);
}

TEST(TextEntry, UnicodeIsEditedByWholeCharacters) {
    Editor editor;
    // Trace with a limit of 3 characters: minus, é and "a" fill the field, so "b" is refused.
    // Backspace removes "a". Left moves the caret between minus and é, and Backspace then removes
    // the minus, leaving é. The limit and the caret count whole characters, not bytes.
    editor.graphics.CreateTextEntry(*editor.field, IText{}, editor.field->GetRECT(), "", 3);
    editor.graphics.OnKeyDown({Key::Character, kMinusSign});
    editor.graphics.OnKeyDown({Key::Character, "\xC3\xA9"});
    editor.type("ab");
    editor.graphics.OnKeyDown({Key::Backspace, ""});
    editor.graphics.OnKeyDown({Key::Left, ""});
    editor.graphics.OnKeyDown({Key::Backspace, ""});
    editor.graphics.OnKeyDown({Key::Enter, ""});
    EXPECT_EQ(editor.field->results.at(0), "\xC3\xA9");
}

TEST(TextEntry, RemovingTheOwnerDropsTheFieldSilently) {
    Editor editor;
    FieldControl* field = editor.field;
    editor.graphics.CreateTextEntry(*field, IText{}, field->GetRECT(), "x", 24);
    // Removing the owner closes the field without a result. Enter is then unhandled, and focus
    // goes back.
    editor.graphics.RemoveAllControls();
    EXPECT_FALSE(editor.graphics.OnKeyDown({Key::Enter, ""}));
    EXPECT_EQ(editor.platform.focusChanges, (std::vector<bool>{true, false}));
}

// Every field has the one dark style, whatever style opened it, and stays inside the window
// (4 pixels from its edges) at every scale, even where the control that opens it reaches an edge.
TEST(TextEntry, OneDarkStyleInsideTheWindowAtEveryScale) {
    // Each case is the opening bounds and the expected left and right edges of the drawn field. An
    // 80 wide field past the right edge is moved to end 4 pixels inside 720, at 716, so it starts
    // at 636. Past the left edge it starts at 4, and a field wider than the window is clamped to 4
    // through 716.
    const IColor fieldBackground{255, 30, 30, 30};
    const struct {
        const char* name;
        IRECT bounds;
        float expectedLeft, expectedRight;
    } cases[] = {
        {"inside", {300, 300, 380, 318}, 300, 380},
        {"past the right edge", {660, 300, 740, 318}, 636, 716},
        {"past the left edge", {-20, 300, 60, 318}, 4, 84},
        {"wider than the window", {-50, 300, 800, 318}, 4, 716},
    };
    for (const float scale : {0.75f, 1.f, 2.f})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + "x");
            Editor editor;
            editor.graphics.Resize(720, 508, scale, false);
            // A white entry style, as the value read-outs' once was, still opens a dark field.
            editor.graphics.CreateTextEntry(*editor.field, IText{12.f, {255, 0, 0, 0}, "Roboto-Regular"}, c.bounds, "",
                                            24);
            const OffscreenImage image = editor.graphics.RenderOffscreen();
            const auto at = [&](float x) {
                // Samples row 309, the middle of rows 300 to 318, scaled into physical pixels.
                return image.PixelAt(static_cast<int>(x * scale), static_cast<int>(309.f * scale));
            };
            // Two units inside each edge must show the field's background, and one unit outside
            // each edge must still be the window's black.
            EXPECT_EQ(at(c.expectedLeft + 2.f), fieldBackground);
            EXPECT_EQ(at(c.expectedRight - 2.f), fieldBackground);
            EXPECT_EQ(at(c.expectedLeft - 1.f), (IColor{255, 0, 0, 0}));
            EXPECT_EQ(at(c.expectedRight + 1.f), (IColor{255, 0, 0, 0}));
        }
}

// A text longer than its field scrolls so that the caret stays in view, is drawn only inside the
// field, and a click lands on the character drawn under it.
TEST(TextEntry, LongTextScrollsWithTheCaretAndStaysInsideTheField) {
    Editor editor;
    const IRECT r{300, 300, 360, 318};
    const std::string longText = "Vocal warm and very long name";
    const auto openWith = [&](const std::string& text) {
        editor.graphics.CreateTextEntry(*editor.field, IText{}, r, text, 64);
        editor.graphics.OnKeyDown({Key::End, ""});
    };
    // Renders the same field empty and full. Any pixel outside r that differs between the two
    // images would mean the long text was drawn past the field.
    openWith("");
    const OffscreenImage empty = editor.graphics.RenderOffscreen();
    // Closing the empty field gives the first result; the final one is the second.
    editor.graphics.CloseOverlays();
    openWith(longText);
    const OffscreenImage full = editor.graphics.RenderOffscreen();
    int changedOutside = 0;
    for (int y = 280; y < 340; ++y)
        for (int x = 200; x < 460; ++x)
            if (!r.Contains(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) &&
                !(full.PixelAt(x, y) == empty.PixelAt(x, y)))
                ++changedOutside;
    EXPECT_EQ(changedOutside, 0);

    // The caret at the end is in view: a click at the field's right end keeps it there, so
    // typing appends; Home scrolls back, and a click at the left end types in front.
    editor.graphics.OnMouseDown(r.R - 2.f, r.MH(), {});
    editor.type("!");
    editor.graphics.OnKeyDown({Key::Home, ""});
    // A render comes between Home and the click, so the click is checked against the text as last
    // drawn.
    editor.graphics.RenderOffscreen();
    editor.graphics.OnMouseDown(r.L + 2.f, r.MH(), {});
    editor.type("<");
    editor.graphics.OnKeyDown({Key::Enter, ""});
    ASSERT_EQ(editor.field->results.size(), 2u);
    // The "<" typed after the left click lands before the whole text, and the "!" typed after the
    // right click lands after it.
    EXPECT_EQ(editor.field->results[1], "<" + longText + "!");
}

// The I-beam shows over an open text field only; the cursor from before comes back outside it and
// when it closes. A menu leaves the cursor alone.
TEST(TextEntry, IBeamOverAnOpenFieldOnly) {
    Editor editor;
    const IRECT r = editor.field->GetRECT();
    editor.graphics.SetMouseCursor(ECursor::Hand);
    // The test clicks inside the field first, as the control that opens a field would see it.
    editor.graphics.OnMouseDown(r.MW(), r.MH(), {});  // as the control opening a field sees it
    editor.graphics.CreateTextEntry(*editor.field, IText{}, r, "abc", 24);
    EXPECT_EQ(editor.graphics.GetMouseCursor(), ECursor::IBeam);
    editor.graphics.OnMouseMove(500, 400, {});
    EXPECT_EQ(editor.graphics.GetMouseCursor(), ECursor::Hand);
    editor.graphics.OnMouseMove(r.L + 1.f, r.MH(), {});
    EXPECT_EQ(editor.graphics.GetMouseCursor(), ECursor::IBeam);
    editor.graphics.OnKeyDown({Key::Enter, ""});
    EXPECT_EQ(editor.graphics.GetMouseCursor(), ECursor::Hand);

    editor.field->menu.AddItem("Factory");
    editor.graphics.CreatePopupMenu(*editor.field, editor.field->menu, r);
    editor.graphics.OnMouseMove(r.MW(), r.B + 10.f, {});
    EXPECT_EQ(editor.graphics.GetMouseCursor(), ECursor::Hand);
    // The platform sees five changes: Hand from the test, IBeam on opening, Hand outside, IBeam
    // back over the field, and Hand on closing. Opening and hovering the menu adds none.
    EXPECT_EQ(editor.platform.cursors,
              (std::vector{ECursor::Hand, ECursor::IBeam, ECursor::Hand, ECursor::IBeam, ECursor::Hand}));
}

TEST(PopupMenu, ChoosingSkipsSeparatorsAndDisabledItems) {
    Editor editor;
    IPopupMenu& menu = editor.field->menu;
    menu.AddItem("Auto gain", true);
    menu.AddSeparator();
    menu.AddItem("Green");
    // Indices are 0 for Auto gain, 1 for the separator, 2 for Green and 3 for the disabled item.
    menu.AddItem("Orvalline 0.12.4", false, false);
    editor.graphics.CreatePopupMenu(*editor.field, menu, {100, 100, 130, 120});
    // Items are laid out below the anchor, 20 high (separators 7) after a 4 pixel margin.
    editor.graphics.OnMouseDown(110, 120 + 4 + 20 + 3, {});       // separator: stays open
    // Rows run down from the anchor's bottom at 120: a 4 pixel margin, then item 0 at 124 to 144,
    // the separator at 144 to 151, item 2 at 151 to 171 and item 3 at 171 to 191. So y = 147 hits
    // the separator, y = 181 hits the disabled item, and y = 161 hits Green.
    editor.graphics.OnMouseDown(110, 120 + 4 + 20 + 7 + 30, {});  // disabled: stays open
    EXPECT_TRUE(editor.field->choices.empty());
    editor.graphics.OnMouseDown(110, 120 + 4 + 20 + 7 + 10, {});
    EXPECT_EQ(editor.field->choices, (std::vector<int>{2}));
    EXPECT_EQ(menu.GetChosenItemIdx(), 2);

    editor.graphics.CreatePopupMenu(*editor.field, menu, {100, 100, 130, 120});
    // Dismissing the menu records -2.
    editor.graphics.OnMouseDown(600, 450, {});  // outside: dismissed
    editor.graphics.CreatePopupMenu(*editor.field, menu, {100, 100, 130, 120});
    editor.graphics.OnKeyDown({Key::Down, ""});
    editor.graphics.OnKeyDown({Key::Down, ""});
    // Down moves to item 0, then to 2 past the separator. The third Down finds no enabled item
    // after Green, so the highlight stays on 2.
    editor.graphics.OnKeyDown({Key::Down, ""});
    editor.graphics.OnKeyDown({Key::Enter, ""});
    EXPECT_EQ(editor.field->choices, (std::vector<int>{2, -2, 2}));
}

// What a key or a click does to an open menu or text field, and to the control under a click
// outside it: Escape and clicks elsewhere never choose, and a click that closes a popup goes no
// further.
TEST(Popups, KeysAndClicksCloseWithoutActingOnWhatLiesBelow) {
    // Counts every press, release and double click on a pad at 300 to 400. A nonzero count would
    // mean a click leaked through a popup.
    struct PadControl : IControl {
        PadControl() : IControl(IRECT{300, 300, 400, 400}) {}
        void Draw(Canvas&) override {}
        void OnMouseDown(float, float, const IMouseMod&) override { ++presses; }
        void OnMouseUp(float, float, const IMouseMod&) override { ++presses; }
        void OnMouseDblClick(float, float, const IMouseMod&) override { ++presses; }
        int presses = 0;
    };
    enum class Popup { Menu, Field };
    struct Case {
        const char* name;
        Popup popup;
        std::function<void(IGraphics&)> act;
        bool stillOpen;
        // Each case is what happens after opening: whether the popup should still be open, and
        // what the field should have recorded.
        std::vector<int> choices;                         // menu: the item chosen, -2 when closed without a choice
        std::vector<std::optional<std::string>> results;  // field: what it reported
    };
    const IMouseMod left{true};
    // Builds an action that presses one key with no text.
    const auto key = [](Key k) { return [k](IGraphics& g) { g.OnKeyDown({k, ""}); }; };
    // A full click, down and up, at the pad's centre (350, 350).
    const auto clickPad = [left](IGraphics& g) {
        g.OnMouseDown(350, 350, left);
        g.OnMouseUp(350, 350, left);
    };
    const std::vector<Case> cases = {
        {"menu: Escape", Popup::Menu, key(Key::Escape), false, {-2}, {}},
        {"menu: Enter with nothing highlighted", Popup::Menu, key(Key::Enter), true, {}, {}},
        {"menu: a character",
         Popup::Menu,
         [](IGraphics& g) {
             g.OnKeyDown({Key::Character, "a"});
         },
         true,
         {},
         {}},
        {"menu: Down then Enter",
         Popup::Menu,
         [](IGraphics& g) {
             g.OnKeyDown({Key::Down, ""});
             g.OnKeyDown({Key::Enter, ""});
         },
         false,
         {0},
         {}},
        {"menu: click on an item",
         Popup::Menu,
         [left](IGraphics& g) { g.OnMouseDown(110, 120 + 4 + 30, left); },
         false,
         {1},
         {}},
        {"menu: click outside", Popup::Menu, clickPad, false, {-2}, {}},
        {"menu: double click outside",
         Popup::Menu,
         [left](IGraphics& g) { g.OnMouseDblClick(350, 350, left); },
         true,
         {},
         {}},
        {"menu: focus lost", Popup::Menu, [](IGraphics& g) { g.OnFocusLost(); }, true, {}, {}},
        {"field: focus lost", Popup::Field, [](IGraphics& g) { g.OnFocusLost(); }, false, {}, {std::nullopt}},
        {"field: Escape", Popup::Field, key(Key::Escape), false, {}, {std::nullopt}},
        {"field: click outside", Popup::Field, clickPad, false, {}, {"abc"}},
        {"field: Enter", Popup::Field, key(Key::Enter), false, {}, {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        PadControl* pad = editor.graphics.Attach(std::make_unique<PadControl>());
        editor.field->menu.AddItem("Factory");
        editor.field->menu.AddItem("User");
        if (c.popup == Popup::Menu)
            editor.graphics.CreatePopupMenu(*editor.field, editor.field->menu, {100, 100, 130, 120});
        else
            editor.graphics.CreateTextEntry(*editor.field, IText{}, editor.field->GetRECT(), "abc", 24);
        // Either popup takes the keyboard, so that Escape reaches it rather than the host.
        EXPECT_EQ(editor.platform.focusChanges, (std::vector<bool>{true}));
        c.act(editor.graphics);
        EXPECT_EQ(editor.field->choices, c.choices);
        EXPECT_EQ(editor.field->results, c.results);
        // The click that closes a popup, and its release, must not reach the pad.
        EXPECT_EQ(pad->presses, 0);
        // Opening adds one focus change and closing adds a second.
        EXPECT_EQ(editor.platform.focusChanges.size(), c.stillOpen ? 1u : 2u);
        // Open: the next Escape closes it; closed: keys go back to the host. Either way, the
        // next click reaches the control.
        EXPECT_EQ(editor.graphics.OnKeyDown({Key::Escape, ""}), c.stillOpen);
        clickPad(editor.graphics);
        // After the popup is gone, a click reaches the pad as a press and a release.
        EXPECT_EQ(pad->presses, 2);
    }
}

TEST(PopupMenu, StaysInsideTheWindowNearTheBottom) {
    Editor editor;
    IPopupMenu& menu = editor.field->menu;
    for (int i = 0; i < 5; ++i)
        menu.AddItem("Item");
    // Five rows of 20 plus margins do not fit below an anchor that ends at 500 in a 508 high
    // window, so the menu must open above it.
    editor.graphics.CreatePopupMenu(*editor.field, menu, {650, 480, 720, 500});
    const OffscreenImage image = editor.graphics.RenderOffscreen();
    // Opened above the anchor: its panel covers the area just above it.
    EXPECT_NE(image.PixelAt(690, 470), (IColor{255, 0, 0, 0}));
    // A click on the panel just above the anchor chooses an item.
    editor.graphics.OnMouseDown(690, 470, {});
    EXPECT_EQ(editor.field->choices.size(), 1u);
}

TEST(PopupMenu, ALongMenuScrollsInsideTheWindow) {
    Editor editor;
    IPopupMenu& menu = editor.field->menu;
    for (int i = 0; i < 40; ++i)
        menu.AddItem("Preset " + std::to_string(i));
    editor.graphics.CreatePopupMenu(*editor.field, menu, {100, 0, 300, 20});
    // 40 rows of 20 do not fit in 508: the menu fills the window's height and starts at its top.
    editor.graphics.OnMouseDown(150, 4 + 10, {});
    EXPECT_EQ(editor.field->choices, (std::vector<int>{0}));

    editor.graphics.CreatePopupMenu(*editor.field, menu, {100, 0, 300, 20});
    // A large negative wheel step scrolls to the end. The last row then sits at 484 to 504, and y
    // = 494 picks item 39.
    editor.graphics.OnMouseWheel(150, 200, {}, -100.f);  // to the end
    editor.graphics.OnMouseDown(150, 508 - 4 - 10, {});
    EXPECT_EQ(editor.field->choices.back(), 39);

    editor.graphics.CreatePopupMenu(*editor.field, menu, {100, 0, 300, 20});
    for (int i = 0; i < 30; ++i)
        editor.graphics.OnKeyDown({Key::Down, ""});
    editor.graphics.OnKeyDown({Key::Enter, ""});
    // The first Down highlights item 0, so 30 presses reach item 29, and the menu scrolls to keep
    // it in view.
    EXPECT_EQ(editor.field->choices.back(), 29);
}

TEST(MessageBox, AnswersByButtonKeyAndClosing) {
    Editor editor;
    std::vector<MessageBoxResult> answers;
    const auto record = [&](MessageBoxResult r) { answers.push_back(r); };
    editor.graphics.ShowMessageBox("Save preset", "A preset with this name exists. Replace it?",
                                   MessageBoxButtons::YesNo, record);
    // The box is modal: neither empty window space nor the field under it reacts, and no answer is
    // given.
    editor.graphics.OnMouseDown(10, 10, {});  // modal: nothing outside the buttons reacts
    editor.graphics.OnMouseDown(editor.field->GetRECT().MW(), editor.field->GetRECT().MH(), {});
    EXPECT_TRUE(answers.empty());
    // Escape answers No for a Yes/No box, Enter answers Yes, and CloseOverlays answers Ok for an
    // Ok box.
    EXPECT_TRUE(editor.graphics.OnKeyDown({Key::Escape, ""}));
    editor.graphics.ShowMessageBox("Save preset", "Replace?", MessageBoxButtons::YesNo, record);
    EXPECT_TRUE(editor.graphics.OnKeyDown({Key::Enter, ""}));
    editor.graphics.ShowMessageBox("Load preset", "Could not read.", MessageBoxButtons::Ok, record);
    editor.graphics.CloseOverlays();
    EXPECT_EQ(answers, (std::vector{MessageBoxResult::No, MessageBoxResult::Yes, MessageBoxResult::Ok}));
}

TEST(MessageBox, ButtonsAreClickableAndACompletionMayOpenTheNextBox) {
    Editor editor;
    std::vector<MessageBoxResult> answers;
    // The first completion opens a second box from inside its callback; the second answer must
    // then come from that new box.
    editor.graphics.ShowMessageBox("Delete preset", "Delete?", MessageBoxButtons::YesNo, [&](MessageBoxResult r) {
        answers.push_back(r);
        editor.graphics.ShowMessageBox("Delete preset", "Could not delete.", MessageBoxButtons::Ok,
                                       [&](MessageBoxResult second) { answers.push_back(second); });
    });
    // Find the "No" button: the right one of two, near the box's lower right corner.
    const OffscreenImage image = editor.graphics.RenderOffscreen();
    EXPECT_LT(image.PixelAt(20, 20).R, 10);  // the window is dimmed
    bool clicked = false;
    // Scans rows 254 to 399 and columns from 540 leftward, in steps of 2, for the first pixel in
    // the button colour. Starting from the right finds the right-hand button, No, before Yes.
    for (int y = 254; y < 400 && !clicked; y += 2)
        for (int x = 540; x > 360 && !clicked; x -= 2)
            if (image.PixelAt(x, y) == (IColor{255, 48, 48, 48})) {
                editor.graphics.OnMouseDown(static_cast<float>(x), static_cast<float>(y), {});
                clicked = true;
            }
    ASSERT_TRUE(clicked);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], MessageBoxResult::No);
    editor.graphics.OnKeyDown({Key::Enter, ""});
    EXPECT_EQ(answers, (std::vector{MessageBoxResult::No, MessageBoxResult::Ok}));
}

// One typed value is one host edit: "begin", "value" and "end" for parameter 0.
TEST(ValuePrompt, TypedNumbersAndMenuChoicesAreOneHostEditEach) {
    Editor editor;
    editor.graphics.PromptUserInput(*editor.field, editor.field->GetRECT());
    editor.graphics.OnKeyDown({Key::Character, kMinusSign});
    editor.type("6.5 dB");
    editor.graphics.OnKeyDown({Key::Enter, ""});
    EXPECT_DOUBLE_EQ(editor.delegate.params[0]->value(), -6.5);
    EXPECT_EQ(editor.delegate.log, (std::vector<std::string>{"begin 0", "value 0", "end 0"}));

    editor.graphics.PromptUserInput(*editor.field, editor.field->GetRECT());
    // Text that is not a number leaves the value at -6.5.
    editor.type("loud");
    editor.graphics.OnKeyDown({Key::Enter, ""});
    EXPECT_DOUBLE_EQ(editor.delegate.params[0]->value(), -6.5);
    editor.graphics.PromptUserInput(*editor.field, editor.field->GetRECT());
    editor.type("99");
    editor.graphics.OnKeyDown({Key::Enter, ""});
    // The test expects 99 to become 24.0, so an out-of-range number is brought into range rather
    // than refused.
    EXPECT_DOUBLE_EQ(editor.delegate.params[0]->value(), 24.0);

    auto* mode = editor.graphics.Attach(std::make_unique<FieldControl>(IRECT{300, 100, 360, 120}, 1));
    // Parameter 1 is offered as a menu: Down highlights item 0, the second Down highlights item 1,
    // and Enter sets the value the test expects, 1.0.
    editor.graphics.PromptUserInput(*mode, mode->GetRECT());
    editor.graphics.OnKeyDown({Key::Down, ""});
    editor.graphics.OnKeyDown({Key::Down, ""});
    editor.graphics.OnKeyDown({Key::Enter, ""});
    EXPECT_DOUBLE_EQ(editor.delegate.params[1]->value(), 1.0);
}

TEST(OpenURL, RefusesWhatIsNotAWebAddress) {
    Editor editor;
    // A file address, a leading "--" and an address with a space are all refused.
    EXPECT_FALSE(editor.graphics.OpenURL("file:///etc/passwd"));
    EXPECT_FALSE(editor.graphics.OpenURL("--help"));
    EXPECT_FALSE(editor.graphics.OpenURL("https://example.com/a b"));
}

#ifndef _WIN32
TEST(OpenURL, RunsXdgOpenWithTheAddressAsOneArgument) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "open-url-test";
    std::filesystem::create_directories(folder);
    const std::filesystem::path record = folder / "arguments";
    std::filesystem::remove(record);
    {
        // A script named xdg-open, placed first in PATH, appends each argument it gets as one line
        // in the record file.
        std::ofstream script(folder / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n";
    }
    // owner_all makes the script executable.
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);

    Editor editor;
    EXPECT_TRUE(editor.graphics.OpenURL("https://example.com/update?a=1&b=$(id);x"));
    std::string line;
    // The script may run after OpenURL returns, so the test checks the record every 10 ms, up to
    // 200 times (about 2 seconds).
    for (int i = 0; i < 200 && line.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        std::getline(in, line);
    }
    setenv("PATH", oldPath.c_str(), 1);
    // The whole address, with its "&", "$(id)" and ";", must arrive as one argument exactly as
    // given, not split or expanded.
    EXPECT_EQ(line, "https://example.com/update?a=1&b=$(id);x");
    std::filesystem::remove_all(folder);
}
#endif

}  // namespace
