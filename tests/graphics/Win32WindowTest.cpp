// The editor in a real Win32 child window (under Wine in CI): messages in, pixels out, timers, and
// nothing left behind by opening and closing it.
#include "TestDelegate.h"
#include "tests/support/Win32Resources.h"

#include "framework/graphics/EditorView.h"
#include "framework/graphics/win32/Win32Window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace framework;

namespace {

// Records the mouse as a control sees it; its text field sets the first parameter.
class RecordingControl : public IControl {
public:
    // By default the control covers the whole 720 x 508 editor, so every mouse event reaches it.
    explicit RecordingControl(const IRECT& area = {0, 0, 720, 508}) : IControl(area, 0) {}
    void Draw(Canvas& g) override { g.FillRect(colour, GetRECT()); }
    void OnMouseDown(float x, float y, const IMouseMod& mod) override { record("down", x, y, mod); }
    void OnMouseUp(float x, float y, const IMouseMod& mod) override { record("up", x, y, mod); }
    void OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) override { record("drag", x, y, mod); }
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override { record("double", x, y, mod); }
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override {
        record("wheel " + std::to_string(static_cast<int>(d)), x, y, mod);
    }

    std::vector<std::string> events;
    IColor colour{255, 10, 200, 30};

private:
    // Coordinates are truncated to integers and the button flags appended. A left press at (100.4,
    // 50) is recorded as "down 100,50 L".
    void record(const std::string& what, float x, float y, const IMouseMod& mod) {
        events.push_back(what + " " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) +
                         (mod.L ? " L" : "") + (mod.R ? " R" : ""));
    }
};

// Refuses every resize the editor requests.
struct Host final : ViewHost {
    bool RequestHostResize(int, int) override { return false; }
};

// A top-level window standing in for the host's, and the editor opened inside it.
struct Win32Editor {
    // The layout callback runs when the view lays out its graphics, and keeps the attached control
    // in control for the tests.
    Win32Editor() {
        parent = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        delegate.layout = [this](IGraphics& graphics) {
            control = graphics.Attach(std::make_unique<RecordingControl>());
        };
    }
    // The view is closed before its parent window is destroyed, so the view removes its own child
    // window.
    ~Win32Editor() {
        view.Close();
        DestroyWindow(parent);
    }
    // The window and the view share one timer loop, so the view's timers arrive as messages on
    // this thread.
    bool open() { return view.Open(parent, std::make_unique<Win32Window>(loop), loop); }
    HWND child() const { return reinterpret_cast<HWND>(view.NativeWindow()); }

    // Serves the thread's messages for a while, as the host's loop does.
    void pump(std::chrono::milliseconds time) {
        // Timers and paints arrive only as messages, so the test thread must drain its queue
        // itself. It sleeps 2 ms between drains to avoid spinning.
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    COLORREF pixelAt(int x, int y) const {
        // Reads from the child's own device context, so x and y are client coordinates. The
        // COLORREF compares directly with RGB().
        HDC deviceContext = GetDC(child());
        const COLORREF colour = GetPixel(deviceContext, x, y);
        ReleaseDC(child(), deviceContext);
        return colour;
    }

    HWND parent = nullptr;
    testing_support::TestDelegate delegate;
    Host host;
    Win32TimerLoop loop;
    // The view is declared after delegate, host and loop, so it is built after them and destroyed
    // before them. Its callback counts idle ticks.
    EditorView view{delegate, [this] { ++ticks; }, host};
    RecordingControl* control = nullptr;
    int ticks = 0;
};

// Wine shows windows only on an X display: tools/windows/test.sh starts an Xvfb for them.
class Win32EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Without DISPLAY, Wine cannot show windows, so every test here is skipped rather than
        // failed.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display for Wine's windows (tools/windows/test.sh starts one for Wine)";
    }
};

TEST_F(Win32EditorWindow, OpensAsAChildOfTheHostsWindowAtTheEditorsSize) {
    Win32Editor editor;
    ASSERT_NE(editor.parent, nullptr);
    ASSERT_TRUE(editor.open());
    const HWND child = editor.child();
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(GetParent(child), editor.parent);
    // At a draw scale of 1, the child's client area equals the editor's size.
    EXPECT_NE(GetWindowLongW(child, GWL_STYLE) & WS_CHILD, 0);
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 720);
    EXPECT_EQ(client.bottom, 508);

    editor.view.Close();
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindow(editor.parent));
}

TEST_F(Win32EditorWindow, TheTimersTickAndPaintTheDirtyAreas) {
    Win32Editor editor;
    ASSERT_TRUE(editor.open());
    editor.pump(std::chrono::milliseconds(150));
    // 150 ms at 20 ms per tick allows about 7 ticks; requiring only 3 leaves room for slow timers.
    EXPECT_GE(editor.ticks, 3) << "the idle tick runs every 20 ms";
    EXPECT_EQ(editor.pixelAt(100, 100), RGB(10, 200, 30));

    editor.control->colour = {255, 200, 20, 40};
    // No message is sent here; the new colour can only appear through the view's own timer
    // painting the dirty control.
    editor.control->SetDirty(false);
    editor.pump(std::chrono::milliseconds(100));
    EXPECT_EQ(editor.pixelAt(700, 500), RGB(200, 20, 40));

    const int ticks = editor.ticks;
    editor.view.Close();
    editor.pump(std::chrono::milliseconds(60));
    EXPECT_EQ(editor.ticks, ticks) << "a closed editor's timers are stopped";
}

// Each dirty area is shown from its own rows: a small change near the bottom leaves the rest as it
// was, and nothing of it shows elsewhere.
TEST_F(Win32EditorWindow, ADirtyAreaIsShownAtItsOwnPlace) {
    // The corner control spans x 600..700 and y 400..480. It is attached after the full-size one,
    // so it is drawn over it.
    Win32Editor editor;
    RecordingControl* corner = nullptr;
    editor.delegate.layout = [&](IGraphics& graphics) {
        editor.control = graphics.Attach(std::make_unique<RecordingControl>());
        corner = graphics.Attach(std::make_unique<RecordingControl>(IRECT{600, 400, 700, 480}));
    };
    ASSERT_TRUE(editor.open());
    editor.pump(std::chrono::milliseconds(100));
    ASSERT_EQ(editor.pixelAt(650, 440), RGB(10, 200, 30));

    corner->colour = {255, 200, 20, 40};
    corner->SetDirty(false);
    editor.pump(std::chrono::milliseconds(100));
    // The first three points lie inside the corner near its middle and edges. The others lie
    // above, below and left of it, and must keep the old green.
    const std::vector<std::pair<POINT, COLORREF>> expected{
        {{650, 440}, RGB(200, 20, 40)}, {{601, 401}, RGB(200, 20, 40)},
        {{698, 478}, RGB(200, 20, 40)}, {{650, 60}, RGB(10, 200, 30)},  // the rows counted from the bottom
        {{650, 490}, RGB(10, 200, 30)}, {{590, 440}, RGB(10, 200, 30)}};
    for (const auto& [point, colour] : expected)
        EXPECT_EQ(editor.pixelAt(point.x, point.y), colour) << point.x << "," << point.y;
}

TEST_F(Win32EditorWindow, MouseMessagesReachTheControlsInBasePixels) {
    Win32Editor editor;
    // At draw scale 2, window pixels map to half-size base pixels, so the press at (200, 100) is
    // recorded as 100,50.
    editor.delegate.drawScale = 2.f;
    ASSERT_TRUE(editor.open());
    const HWND child = editor.child();
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
    EXPECT_EQ(GetCapture(), child) << "a drag goes on outside the window";
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(260, 120));
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(260, 120));
    EXPECT_NE(GetCapture(), child);
    SendMessageW(child, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 40));
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(20, 40));
    SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(40, 40));
    SendMessageW(child, WM_RBUTTONUP, 0, MAKELPARAM(40, 40));
    // WM_MOUSEWHEEL carries screen coordinates, so the client point is converted first. Client
    // (300, 200) then comes back as base 150,100.
    POINT screen{300, 200};
    ClientToScreen(child, &screen);
    // The wheel amount is a signed 16-bit value in wParam's high word. -240 divided by WHEEL_DELTA
    // (120) gives -2 notches.
    const WPARAM twoNotchesDown = static_cast<WPARAM>(static_cast<WORD>(-2 * WHEEL_DELTA)) << 16;
    SendMessageW(child, WM_MOUSEWHEEL, twoNotchesDown, MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(editor.control->events,
              (std::vector<std::string>{"down 100,50 L", "drag 130,60 L", "up 130,60 L", "double 10,20 L", "up 10,20 L",
                                        "down 20,20 R", "up 20,20 R", "wheel -2 150,100"}));
}

TEST_F(Win32EditorWindow, TypedCharactersAndKeysReachAnOpenTextField) {
    Win32Editor editor;
    ASSERT_TRUE(editor.open());
    IGraphics& graphics = *editor.view.GetGraphics();
    const HWND child = editor.child();
    graphics.PromptUserInput(*editor.control, {100, 100, 300, 120});
    EXPECT_EQ(GetFocus(), child) << "a text field takes the keyboard";
    // "-6" typed, a character outside the basic plane as its UTF-16 pair, then Backspace over it.
    for (const wchar_t unit : {L'-', L'6', wchar_t(0xD83D), wchar_t(0xDE00)})
        SendMessageW(child, WM_CHAR, unit, 0);
    // One Backspace removes both halves of the pair, so "-6" remains. Return then stores -6 in the
    // first parameter, which lies within -24..24.
    SendMessageW(child, WM_KEYDOWN, VK_BACK, 0);
    SendMessageW(child, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_DOUBLE_EQ(editor.delegate.params[0]->value(), -6.0);
    EXPECT_NE(GetFocus(), child) << "the keyboard goes back once the field closes";
}

// Shortcuts come from the key with the Control state, as on Linux: the WM_CHAR that follows
// carries only a control character (0x1A for both Ctrl+Z and Ctrl+Shift+Z). Control with Alt is
// AltGr, which types a character and is no shortcut.
TEST_F(Win32EditorWindow, ControlWithALetterKeyIsAShortcutInLowerCase) {
    Win32Editor editor;
    ASSERT_TRUE(editor.open());
    std::vector<std::string> keys;
    // The handler names each key with its modifiers. Returning true reports every key as handled.
    editor.view.GetGraphics()->SetKeyHandler([&keys](const IKeyPress& key) {
        keys.push_back((key.control ? "ctrl+" : "") + std::string(key.shift ? "shift+" : "") + key.text);
        return true;
    });
    struct Case {
        std::vector<BYTE> held;
        WPARAM virtualKey;
        wchar_t character;  // what WM_CHAR brings after the key
    };
    const std::vector<Case> cases{
        {{VK_CONTROL}, 'Z', 0x1A}, {{VK_CONTROL, VK_SHIFT}, 'Z', 0x1A},
        {{VK_CONTROL}, 'Y', 0x19}, {{VK_CONTROL, VK_MENU}, 'Q', L'@'},  // AltGr+Q on a German keyboard
        {{}, 'Q', L'q'},           {{VK_CONTROL}, '7', 0},              // not a letter: nothing of ours
    };
    // SetKeyboardState sets this thread's key state, which the window reads while handling
    // WM_KEYDOWN. The high bit 0x80 marks a key as held.
    BYTE state[256]{};
    for (const Case& typed : cases) {
        std::fill(std::begin(state), std::end(state), BYTE{0});
        for (const BYTE key : typed.held)
            state[key] = 0x80;
        SetKeyboardState(state);
        SendMessageW(editor.child(), WM_KEYDOWN, typed.virtualKey, 0);
        // A character of 0 means that key sends no WM_CHAR.
        if (typed.character != 0) SendMessageW(editor.child(), WM_CHAR, typed.character, 0);
    }
    // Releasing every key stops the held Control from reaching later tests on this thread.
    std::fill(std::begin(state), std::end(state), BYTE{0});
    SetKeyboardState(state);
    // Ctrl+7 yields nothing, and the AltGr case yields only its character, with no ctrl prefix.
    EXPECT_EQ(keys, (std::vector<std::string>{"ctrl+z", "ctrl+shift+z", "ctrl+y", "@", "q"}));
}

TEST_F(Win32EditorWindow, LosingTheFocusCancelsATextField) {
    Win32Editor editor;
    ASSERT_TRUE(editor.open());
    editor.view.GetGraphics()->PromptUserInput(*editor.control, {100, 100, 300, 120});
    SendMessageW(editor.child(), WM_CHAR, L'9', 0);
    // Focus leaves the child before Return, so the typed 9 is dropped. The parameter stays at 0,
    // and the delegate logs no begin, value or end.
    SetFocus(editor.parent);
    SendMessageW(editor.child(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_DOUBLE_EQ(editor.delegate.params[0]->value(), 0.0);
    EXPECT_TRUE(editor.delegate.log.empty());
}

TEST_F(Win32EditorWindow, OpeningAndClosingFiftyTimesLeavesNothingBehind) {
    {
        // Run once first, so that anything loaded on first use is already counted in before.
        Win32Editor warmUp;  // the first use loads what the process keeps
        ASSERT_TRUE(warmUp.open());
        warmUp.pump(std::chrono::milliseconds(50));
    }
    const testsupport::Win32Resources before = testsupport::countWin32Resources();
    {
        Win32Editor editor;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(editor.open()) << i;
            // Every tenth round pumps for 40 ms so timers and painting run. The other rounds close
            // at once without serving any message.
            editor.pump(std::chrono::milliseconds(i % 10 == 0 ? 40 : 0));
            editor.view.Close();
        }
        editor.pump(std::chrono::milliseconds(20));
        EXPECT_EQ(GetWindow(editor.parent, GW_CHILD), nullptr) << "no child window is left";
    }
    EXPECT_EQ(testsupport::countWin32Resources(), before);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"OrvallineEditorWindow", &info))
        << "the window class is unregistered once no window uses it";
}

TEST_F(Win32EditorWindow, AHostThatDestroysItsWindowFirstLeavesAnEditorThatClosesCleanly) {
    Win32Editor editor;
    ASSERT_TRUE(editor.open());
    // Destroying the parent also destroys the editor's child window. Close must still succeed
    // afterwards. Clearing parent stops the destructor from destroying the stale handle again.
    DestroyWindow(editor.parent);
    editor.pump(std::chrono::milliseconds(60));
    editor.view.Close();
    editor.parent = nullptr;
}

}  // namespace
