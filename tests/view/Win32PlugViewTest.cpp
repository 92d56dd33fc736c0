// The VST3 view on Windows: attached in a host's HWND (under Wine with Xvfb in CI), sized by the
// host and by the plug-in through IPlugFrame::resizeView, ticking from timers of its own, and
// leaving nothing behind; the adapter over a test editor, then the built module's own editor.
#include "TestDelegate.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Win32Resources.h"
#include "tools/host/VstHost.h"
#include "tools/snapshot/Win32EditorFrame.h"

#include "framework/vst3/Vst3PlugView.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace framework;
using editorhost::Win32EditorFrame;
using testing_support::SwitchControl;

namespace {

// The panel background the layout attaches; a corner pixel of the editor is compared with it.
const IColor kBackground{255, 10, 10, 10};

// Drops alpha, since a COLORREF holds only red, green and blue, which is all GetPixel returns.
COLORREF rgbOf(const IColor& colour) { return RGB(colour.R, colour.G, colour.B); }

// GetClientRect puts the client area's origin at 0,0, so right and bottom are its width and
// height.
SIZE clientSizeOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// Wine shows windows only on an X display: tools/windows/test.sh starts an Xvfb for them.
class Win32PlugViewTest : public ::testing::Test {
protected:
    // Wine's windows need an X display, so the test is skipped without DISPLAY. The layout runs
    // whenever the view builds its graphics: a background and one switch on (100,100)-(200,200),
    // whose middle (150,150) the tests click and sample.
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display for Wine's windows (tools/windows/test.sh starts one for Wine)";
        delegate.layout = [this](IGraphics& g) {
            g.AttachPanelBackground(kBackground);
            g.Attach(std::make_unique<SwitchControl>(IRECT{100, 100, 200, 200}, 0));
        };
    }

    // The idle callback is the delegate's OnIdle, so idleTicks counts the view's timer ticks. The
    // frame is set before attached() so resizes can go through the host. The caller owns the view
    // and ends with release().
    Vst3PlugView* open(Win32EditorFrame& host) {
        auto* view = new Vst3PlugView(delegate, [this] { delegate.OnIdle(); });
        view->setFrame(&host);
        return view;
    }

    // Pumps in 10 ms steps at most 100 times, about a second, and returns done's last answer so a
    // timeout fails the expectation.
    static bool pumpUntil(Win32EditorFrame& host, const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i)
            host.pump(10);
        return done();
    }

    // The device context is released on every call, so repeated polling holds none.
    static COLORREF pixelOf(HWND window, int x, int y) {
        HDC deviceContext = GetDC(window);
        const COLORREF colour = GetPixel(deviceContext, x, y);
        ReleaseDC(window, deviceContext);
        return colour;
    }

    testing_support::TestDelegate delegate;
};

TEST_F(Win32PlugViewTest, OpensInTheHostsWindowTicksTakesClicksAndClosesCleanly) {
    Win32EditorFrame host(720, 508);
    ASSERT_NE(host.window(), nullptr);
    Vst3PlugView* view = open(host);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), vst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultFalse);
    // A platform type the view does not take is refused before any window is made.
    EXPECT_EQ(view->attached(host.window(), "X11EmbedWindowID"), vst3::kResultFalse);

    ASSERT_EQ(view->attached(host.window(), "HWND"), vst3::kResultOk);
    // A second attached() while attached is refused instead of opening a second child.
    EXPECT_EQ(view->attached(host.window(), "HWND"), vst3::kResultFalse) << "attached twice";
    EXPECT_EQ(delegate.ui, view->GetGraphics());
    const HWND child = host.editorWindow();
    ASSERT_NE(child, nullptr);
    EXPECT_NE(GetWindowLongW(child, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(clientSizeOf(child).cx, 720);
    EXPECT_EQ(clientSizeOf(child).cy, 508);
    EXPECT_TRUE(pumpUntil(host, [&] { return delegate.idleTicks >= 3; })) << "the 20 ms idle tick";
    // Blue at the switch's middle is its off state, red after the click; polled because painting
    // comes from the view's own timers.
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 150, 150) == RGB(0, 0, 255); }));
    EXPECT_EQ(pixelOf(child, 5, 5), rgbOf(kBackground));

    // SendMessage goes straight to the child's window procedure; the delegate then logs one
    // gesture on parameter 0: begin, value, end.
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 150));
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(150, 150));
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 150, 150) == RGB(255, 0, 0); }));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin 0", "value 0", "end 0"}));

    // The first removed() closes the child and the graphics; the second finds nothing attached.
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(view->removed(), vst3::kResultFalse);
    EXPECT_EQ(delegate.ui, nullptr);
    EXPECT_EQ(host.editorWindow(), nullptr);
    const int ticks = delegate.idleTicks;
    // Three 20 ms tick periods pass; the count stays the same only if the timers were stopped.
    host.pump(60);
    EXPECT_EQ(delegate.idleTicks, ticks) << "a closed view's timers are stopped";
    view->setFrame(nullptr);
    // The last reference goes, and the host's count of 1 shows the view keeps no reference to the
    // frame.
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(host.refCount, 1);
}

TEST_F(Win32PlugViewTest, ResizesForThePlugInThroughTheFrameAndForTheHost) {
    Win32EditorFrame host(720, 508);
    Vst3PlugView* view = open(host);
    ASSERT_EQ(view->attached(host.window(), "HWND"), vst3::kResultOk);
    host.pump(30);
    const HWND child = host.editorWindow();

    // The request reaches the host through IPlugFrame::resizeView: 720 × 1.5 = 1080 and 508 × 1.5
    // = 762, and the child follows at once.
    view->GetGraphics()->Resize(720, 508, 1.5f);  // the menu's scale item and the grip ask so
    ASSERT_EQ(host.resizeRequests.size(), 1u);
    EXPECT_EQ(host.resizeRequests[0].getWidth(), 1080);
    EXPECT_EQ(host.resizeRequests[0].getHeight(), 762);
    EXPECT_EQ(clientSizeOf(child).cx, 1080);
    EXPECT_EQ(clientSizeOf(child).cy, 762);
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 220, 220) == RGB(0, 0, 255); }));  // (150, 150) at 1.5x

    // The view answers with a size within its limits: 1440 is 2 × 720 and 381 is 0.75 × 508.
    vst3::ViewRect proposal{0, 0, 2000, 300};
    EXPECT_EQ(view->checkSizeConstraint(&proposal), vst3::kResultTrue);
    EXPECT_EQ(proposal.getWidth(), 1440);
    EXPECT_EQ(proposal.getHeight(), 381);
    // canResize is false, yet onSize is followed: 540 by 381 is 0.75 of 720 by 508, so the draw
    // scale becomes 0.75 and the switch's middle moves to 150 × 0.75 = 112.5, sampled at 112.
    EXPECT_EQ(view->canResize(), vst3::kResultFalse);
    vst3::ViewRect hostSize{0, 0, 540, 381};
    EXPECT_EQ(view->onSize(&hostSize), vst3::kResultOk);
    EXPECT_EQ(clientSizeOf(child).cx, 540);
    EXPECT_FLOAT_EQ(view->GetGraphics()->GetDrawScale(), 0.75f);
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 112, 112) == RGB(0, 0, 255); }));

    // A host-set content scale resizes the window through the host.
    EXPECT_EQ(view->setContentScaleFactor(2.f), vst3::kResultTrue);
    EXPECT_EQ(host.resizeRequests.back().getWidth(), 1080);
    // Closed in the order a host uses: removed, frame cleared, release.
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(Win32PlugViewTest, SurvivesHostsThatDestroyTheParentOrReleaseTheViewFirst) {
    {
        Win32EditorFrame host(720, 508);
        Vst3PlugView* view = open(host);
        ASSERT_EQ(view->attached(host.window(), "HWND"), vst3::kResultOk);
        host.pump(30);
        // The parent goes first, which takes the child with it; removed() afterwards still returns
        // kResultOk.
        DestroyWindow(host.window());
        host.pump(30);
        view->setFrame(nullptr);
        EXPECT_EQ(view->removed(), vst3::kResultOk);
        view->release();
    }
    Win32EditorFrame host(720, 508);
    Vst3PlugView* view = open(host);
    ASSERT_EQ(view->attached(host.window(), "HWND"), vst3::kResultOk);
    // Released without removed(); the checks below show the child and the delegate's graphics are
    // gone all the same.
    view->setFrame(nullptr);
    view->release();  // still attached: closes as removed() would
    EXPECT_EQ(host.editorWindow(), nullptr);
    EXPECT_EQ(delegate.ui, nullptr);
}

// The product's own editor, opened from the built module as a host opens it, 50 times: no window
// and no handle stays behind (GDI and user objects are counted too where the system counts them).
TEST_F(Win32PlugViewTest, TheModulesEditorOpensAndClosesFiftyTimesLeavingNothingBehind) {
    // The module's editor keeps its user data in a temporary folder, with update checks off, for
    // the whole test.
    const testsupport::TempFolder userData(testsupport::TempFolder::UpdateChecks::Off);
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = vsthost::Plugin::create(*module, error);
    ASSERT_TRUE(plugin) << error;
    Win32EditorFrame host(720, 508);
    // Opens the module's editor as a host does, serves messages for the given time, then closes
    // it; true only if it attached and showed a child.
    const auto openAndClose = [&](int milliseconds) {
        vst3::IPlugView* view = plugin->controller().createView("editor");
        if (!view) return false;
        view->setFrame(&host);
        const bool attached = view->attached(host.window(), "HWND") == vst3::kResultOk;
        const bool childShown = host.editorWindow() != nullptr;
        host.pump(milliseconds);
        view->removed();
        view->setFrame(nullptr);
        view->release();
        return attached && childShown;
    };
    ASSERT_TRUE(openAndClose(100));  // the first opening loads what the process keeps (fonts)
    host.pump(20);
    // Counted after the first opening, so what the process keeps is not taken for a leak.
    const testsupport::Win32Resources before = testsupport::countWin32Resources();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(openAndClose(i % 10 == 0 ? 60 : 0)) << i;
    host.pump(20);
    EXPECT_EQ(host.editorWindow(), nullptr);
    // Equal counts after 50 cycles mean no cycle left a window, GDI or user object behind.
    EXPECT_EQ(testsupport::countWin32Resources(), before);
    EXPECT_EQ(host.refCount, 1);
}

}  // namespace
