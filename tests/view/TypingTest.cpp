// Typing into the editor's text fields the way a user does in a host: the host's top-level window
// holds the keyboard focus, the view sits in an intermediate child window, the pointer is over
// the view, and every click and key goes through the X server (XTest), not through the view's
// own entry points.
#include "core/Orvalline.h"
#include "editor/PresetBarControl.h"
#include "presets/PresetStore.h"
#include "product/Parameters.h"
#include "tests/support/TempFolder.h"
#include "tools/snapshot/EditorFrame.h"
#include "tools/snapshot/XvfbServer.h"

#include "framework/vst3/Vst3PlugView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/XvfbTest.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using enum product::ParamIndex;

namespace {

using editor::PresetBarControl;
using framework::IRECT;
using framework::Vst3PlugView;

// Where the intermediate child sits in the top-level, and the view in the child.
constexpr int kChildX = 10;
constexpr int kChildY = 40;

class TypingTest : public testsupport::XvfbTest {
protected:
    TypingTest() : XvfbTest(1000, 700) {}

    void SetUp() override {
        XvfbTest::SetUp();
        if (HasFatalFailure()) return;
        int ignored = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &ignored, &ignored, &ignored, &ignored));
        intermediate_ = XCreateSimpleWindow(display, parent, kChildX, kChildY, 900, 600, 0, 0, 0);
        XMapWindow(display, intermediate_);
        XSync(display, False);
        XSetInputFocus(display, parent, RevertToParent, CurrentTime);
        XSync(display, False);

        plugin_ = std::make_unique<core::Orvalline>(core::Orvalline::UpdateWorkerStart::Off);
        view_ = new Vst3PlugView(*plugin_, [this] { plugin_->RunIdleTick(); });
        view_->setFrame(&host_);
        ASSERT_EQ(view_->attached(reinterpret_cast<void*>(intermediate_), "X11EmbedWindowID"), vst3::kResultOk);
        host_.pump(50);
    }

    void TearDown() override {
        if (view_) {
            view_->removed();
            view_->setFrame(nullptr);
            view_->release();
        }
        plugin_.reset();
        XvfbTest::TearDown();
    }

    // A press and release of button at (x, y) in base pixels of the editor, with the pointer
    // moved there first.
    void click(float x, float y, unsigned int button = Button1) {
        XTestFakeMotionEvent(display, DefaultScreen(display), kChildX + static_cast<int>(x),
                             kChildY + static_cast<int>(y), CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
        // Apart by more than the double-click interval, so that the next click is a click.
        pump(450);
    }

    void type(const std::string& keys) {
        for (char c : keys)
            key(c == '-' ? XK_minus : c == '.' ? XK_period : static_cast<KeySym>(c));
    }

    void key(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        ASSERT_NE(code, 0) << keysym;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        pump(20);
    }

    void pump(int milliseconds) { host_.pump(milliseconds); }

    PresetBarControl* presetBar() {
        PresetBarControl* bar = nullptr;
        view_->GetGraphics()->ForAllControls([&](framework::IControl& control) {
            if (auto* found = dynamic_cast<PresetBarControl*>(&control)) bar = found;
        });
        return bar;
    }

    double value(int index) const { return plugin_->GetParam(index).value(); }

    testsupport::TempFolder temp_;  // the user's files: the presets saved by typing
    Window intermediate_ = 0;
    editorhost::EditorFrame host_;
    std::unique_ptr<core::Orvalline> plugin_;
    Vst3PlugView* view_ = nullptr;
};

TEST_F(TypingTest, TheValueReadOutTakesATypedValue) {
    click(62, 429);  // the read-out under the input knob
    type("-6.5");
    key(XK_Return);
    pump(50);
    EXPECT_DOUBLE_EQ(value(kInput), -6.5);
    // The keyboard is the host's again.
    Window focused = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focused, &revertTo);
    EXPECT_EQ(focused, parent);
}

TEST_F(TypingTest, TheRightClickPromptTakesATypedValue) {
    click(62, 372, Button3);  // the input knob
    type("3");
    key(XK_Return);
    pump(50);
    EXPECT_DOUBLE_EQ(value(kInput), 3.0);
}

TEST_F(TypingTest, SaveAsSavesUnderTheTypedName) {
    PresetBarControl* bar = presetBar();
    ASSERT_NE(bar, nullptr);
    const IRECT saveAs = bar->layout().rectOf(PresetBarControl::SaveAs);
    click(saveAs.MW(), saveAs.MH());
    type("mix2");
    key(XK_Return);
    pump(50);
    EXPECT_TRUE(std::filesystem::exists(presets::presetsFolder() / "mix2.lspreset"));
}

// Keys of other layouts and dead keys reach a text field as the characters they make.
TEST_F(TypingTest, ANameInAnotherScriptAndWithADeadKeyIsSaved) {
    // Two spare keycodes become the Cyrillic Zhe and a dead acute, as another layout would have them.
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    std::vector<KeyCode> spare;
    for (int code = maxKeycode; code >= minKeycode && spare.size() < 2; --code) {
        int perKeycode = 0;
        KeySym* keysyms = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &perKeycode);
        if (keysyms && (perKeycode == 0 || keysyms[0] == NoSymbol)) spare.push_back(static_cast<KeyCode>(code));
        if (keysyms) XFree(keysyms);
    }
    ASSERT_EQ(spare.size(), 2u);
    KeySym zhe = XK_Cyrillic_ZHE;
    KeySym deadAcute = XK_dead_acute;
    XChangeKeyboardMapping(display, spare[0], 1, &zhe, 1);
    XChangeKeyboardMapping(display, spare[1], 1, &deadAcute, 1);
    XSync(display, False);
    pump(100);

    PresetBarControl* bar = presetBar();
    ASSERT_NE(bar, nullptr);
    const IRECT saveAs = bar->layout().rectOf(PresetBarControl::SaveAs);
    click(saveAs.MW(), saveAs.MH());
    for (const KeyCode code : {spare[0], spare[1], XKeysymToKeycode(display, XK_e)}) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        pump(20);
    }
    key(XK_Return);
    pump(50);
    // Unshifted, the key gives the small letter.
    EXPECT_TRUE(std::filesystem::exists(presets::presetsFolder() / "\u0436\u00e9.lspreset"));
    for (const KeyCode code : spare) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, code, 1, &none, 1);
    }
    XSync(display, False);
}

// Another window taking the focus closes the field without keeping what was typed.
TEST_F(TypingTest, AFieldLosingTheFocusToAnotherWindowIsCancelled) {
    click(62, 429);
    type("-6");
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    pump(50);
    type("9");
    key(XK_Return);
    pump(50);
    EXPECT_DOUBLE_EQ(value(kInput), 0.0);
    XDestroyWindow(display, other);
}

}  // namespace
