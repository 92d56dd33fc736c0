/*
 * Tests the VST3 plug-in view on X11 against a virtual X server: embedding into the fixture's
 * parent window, painting, mouse and key input, resizing and scale, focus classification, the poll
 * loop, and cleanup after failures. The ViewTest fixture supplies a test delegate whose layout
 * attaches a switch, a text field and an event recorder. Each test opens a Vst3PlugView against an
 * EditorFrame host, attaches it to `parent`, pumps the host's loop and inspects the view's child
 * window through XQueryTree, single-pixel XGetImage reads and events sent with XSendEvent. The
 * order the view expects is setFrame, attached, pumping, then removed, setFrame(nullptr) and
 * release.
 */
#include <gtest/gtest.h>

#include "TestDelegate.h"
#include "tools/snapshot/EditorFrame.h"
#include "tools/snapshot/XvfbServer.h"

#include "framework/graphics/x11/PollLoop.h"
#include "framework/graphics/x11/X11Window.h"
#include "framework/vst3/Vst3PlugView.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/XvfbTest.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <new>
#include <stdexcept>
#include <unistd.h>

using namespace framework;
using editorhost::EditorFrame;
using testing_support::SwitchControl;
using Log = std::vector<std::string>;

namespace {

// Panel colour of every layout here; pixel reads compare against it to find areas no control
// covers, in alpha, red, green, blue order as pixelOf returns them.
const IColor kBackground{255, 10, 10, 10};

// Records the mouse events it receives.
class RecorderControl : public IControl {
public:
    using IControl::IControl;
    void Draw(Canvas&) override {}
    // A right-button press is logged as "right down", so Button3 can be told apart from Button1 in
    // the expected sequence.
    void OnMouseDown(float, float, const IMouseMod& mod) override { events.push_back(mod.R ? "right down" : "down"); }
    // A press counted as the second of a double click is logged only as "double", with no "down"
    // before it.
    void OnMouseDblClick(float, float, const IMouseMod&) override { events.push_back("double"); }
    void OnMouseUp(float, float, const IMouseMod&) override { events.push_back("up"); }
    void OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) override {
        // Deltas are truncated to whole pixels: a press at (550, 350) and motion to (560, 330)
        // logs "drag 10 -20", plus " ctrl" when the Control modifier is held.
        events.push_back("drag " + std::to_string(static_cast<int>(dX)) + " " + std::to_string(static_cast<int>(dY)) +
                         (mod.C ? " ctrl" : ""));
    }
    // The wheel amount is logged as an integer; a Button4 press arrives here as 1.
    void OnMouseWheel(float, float, const IMouseMod&, float d) override {
        events.push_back("wheel " + std::to_string(static_cast<int>(d)));
    }
    std::vector<std::string> events;
};

// A field that opens a text entry when pressed and keeps what was typed.
class FieldControl : public IControl {
public:
    using IControl::IControl;
    void Draw(Canvas& g) override { g.FillRect({255, 40, 40, 40}, GetRECT()); }
    void OnMouseDown(float, float, const IMouseMod&) override {
        // Opens an entry over the control's own rectangle with empty starting text; whatever the
        // entry delivers on completion lands in `typed`.
        GetUI()->CreateTextEntry(*this, IText{}, GetRECT(), "", 24);
    }
    // `typed` stays empty until a completion arrives, so a test can tell "never completed" from a
    // completed value.
    void OnTextEntryCompletion(const std::optional<std::string>& text) override { typed = text; }
    std::optional<std::string> typed;
};

// Counts how often it is drawn.
class CountingControl : public IControl {
public:
    using IControl::IControl;
    // Every Draw call is counted, so a test can tell whether a frame actually repainted this
    // control or was skipped.
    void Draw(Canvas& g) override {
        ++draws;
        g.FillRect({255, 0, 200, 0}, GetRECT());
    }
    int draws = 0;
};

// Counts the entries of /proc/self/fd, including "." and ".." and the descriptor opendir itself
// holds; the total is only meaningful compared with another call. It returns 0 when the directory
// can't be opened.
int openFileDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class ViewTest : public testsupport::XvfbTest {
protected:
    // Screen large enough for the editor at 1.5x (1080 by 762) and for the frame sizes the resize
    // tests use.
    ViewTest() : XvfbTest(1600, 1100) {}

    void SetUp() override {
        XvfbTest::SetUp();
        if (HasFatalFailure()) return;
        // Runs each time the delegate lays out a new graphics context; the stored pointers belong
        // to that context and are only valid while the view is attached.
        delegate.layout = [this](IGraphics& g) {
            g.AttachPanelBackground(kBackground);
            switchControl = g.Attach(std::make_unique<SwitchControl>(IRECT{100, 100, 200, 200}, 0));
            field = g.Attach(std::make_unique<FieldControl>(IRECT{300, 100, 400, 120}));
            recorder = g.Attach(std::make_unique<RecorderControl>(IRECT{500, 300, 600, 400}));
        };
    }

    // The view is heap-allocated and freed by its own release(); callers must call
    // setFrame(nullptr) and release() when done. The idle callback is how the host's loop reaches
    // delegate.OnIdle.
    Vst3PlugView* open(EditorFrame& host) {
        auto* view = new Vst3PlugView(delegate, [this] { delegate.OnIdle(); });
        view->setFrame(&host);
        return view;
    }

    // Direct children of `parent`; once attached, the view's own window is expected to be the only
    // one. The list Xlib returns is freed here.
    std::vector<Window> childWindows() {
        Window root = 0;
        Window parentOfParent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
        std::vector<Window> result(children, children + count);
        if (children) XFree(children);
        return result;
    }

    // Runs the host loop until done() holds, for at most two seconds.
    template <class Predicate>
    bool pumpUntil(EditorFrame& host, Predicate done) {
        // 200 turns of 10 ms bound the wait at two seconds. The final done() is returned, so a
        // condition that comes true on the last turn still passes.
        for (int i = 0; i < 200 && !done(); ++i)
            host.pump(10);
        return done();
    }

    IColor pixelOf(Window window, int x, int y) {
        // XSync first, so the view's drawing requests have reached the server before the pixel is
        // read.
        XSync(display, False);
        XWindowAttributes attributes;
        // Out-of-window coordinates return a fully transparent black, which matches none of the
        // opaque colours the tests expect.
        if (!XGetWindowAttributes(display, window, &attributes) || x >= attributes.width || y >= attributes.height)
            return {0, 0, 0, 0};
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {0, 0, 0, 0};
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        // Assumes a 24-bit TrueColor visual with red in bits 16 to 23; for example, a pixel of
        // 0x0A0A0A becomes {255, 10, 10, 10}, which is kBackground.
        return {255, static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                static_cast<int>(pixel & 0xFF)};
    }

    // Delivers a synthetic event straight to the window, bypassing pointer position and keyboard
    // focus. Key events carry only the keycode; button events carry position, button and time.
    void send(Window window, int type, int x, int y, unsigned int buttonOrKeycode) {
        XEvent event{};
        event.type = type;
        if (type == KeyPress) {
            event.xkey.window = window;
            event.xkey.keycode = buttonOrKeycode;
            event.xkey.same_screen = True;
            event.xkey.display = display;
        } else {
            event.xbutton.window = window;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = buttonOrKeycode;
            event.xbutton.same_screen = True;
            // Each button event is one millisecond after the last, so two clicks in a row always
            // fall inside a double-click interval.
            event.xbutton.time = ++eventTime;
            // Every release reports Button1 as held, whichever button is released.
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        }
        // The mask matches the event type, so the event reaches the view only if it selected that
        // kind of input.
        const long mask = type == KeyPress ? KeyPressMask : type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
        XSendEvent(display, window, False, mask, &event);
        XFlush(display);
    }

    testing_support::TestDelegate delegate;
    SwitchControl* switchControl = nullptr;
    FieldControl* field = nullptr;
    RecorderControl* recorder = nullptr;
    // Starting time for synthetic button events; it only ever increases.
    unsigned long eventTime = 1000;
};

TEST(FocusEvents, OnlyARealMoveOfTheKeyboardFocusCounts) {
    struct Case {
        int type;
        int mode;
        int detail;
        FocusChange expected;
    };
    // Only FocusIn and FocusOut in Normal or WhileGrabbed mode with an ancestor, virtual or
    // nonlinear detail count as a move. Pointer, inferior, pointer-root and none details, grab
    // modes and other event types leave the focus unchanged.
    const Case cases[] = {
        // The view takes the focus from the host's top-level, or another window takes it.
        {FocusIn, NotifyNormal, NotifyAncestor, FocusChange::Gained},
        {FocusIn, NotifyNormal, NotifyNonlinear, FocusChange::Gained},
        {FocusIn, NotifyNormal, NotifyVirtual, FocusChange::Gained},
        {FocusIn, NotifyNormal, NotifyNonlinearVirtual, FocusChange::Gained},
        {FocusOut, NotifyNormal, NotifyAncestor, FocusChange::Lost},
        {FocusOut, NotifyNormal, NotifyNonlinear, FocusChange::Lost},
        {FocusOut, NotifyNormal, NotifyVirtual, FocusChange::Lost},
        {FocusOut, NotifyNormal, NotifyNonlinearVirtual, FocusChange::Lost},
        {FocusOut, NotifyWhileGrabbed, NotifyNonlinear, FocusChange::Lost},
        {FocusIn, NotifyWhileGrabbed, NotifyAncestor, FocusChange::Gained},
        // About the window under the pointer, or windows inside the view: not the view's focus.
        {FocusOut, NotifyNormal, NotifyPointer, FocusChange::Unchanged},
        {FocusIn, NotifyNormal, NotifyPointer, FocusChange::Unchanged},
        {FocusOut, NotifyNormal, NotifyInferior, FocusChange::Unchanged},
        {FocusIn, NotifyNormal, NotifyInferior, FocusChange::Unchanged},
        {FocusOut, NotifyNormal, NotifyPointerRoot, FocusChange::Unchanged},
        {FocusOut, NotifyNormal, NotifyDetailNone, FocusChange::Unchanged},
        // A keyboard grab (a host menu, the window manager's switcher) only borrows the keys.
        {FocusOut, NotifyGrab, NotifyNonlinear, FocusChange::Unchanged},
        {FocusIn, NotifyUngrab, NotifyNonlinear, FocusChange::Unchanged},
        {KeyPress, NotifyNormal, NotifyNonlinear, FocusChange::Unchanged},
    };
    // Each case streams its type, mode and detail, so a failure names the exact combination.
    for (const Case& c : cases)
        EXPECT_EQ(focusChangeOf(c.type, c.mode, c.detail), c.expected) << c.type << " " << c.mode << " " << c.detail;
}

// The loop the LV2 UI and the tools serve: an action may stop any registration, its own
// included, and one that throws is dropped for that turn while the others run.
TEST(PollLoopTest, ActionsMayStopRegistrationsAndAThrowingOneIsDropped) {
    PollLoop loop;
    Log calls;
    EventLoop::Registration second = 0;
    // `first` stops `second` during the same Dispatch, before `second` would run, so "second"
    // never appears in the log.
    const EventLoop::Registration first = loop.StartTimer(0, [&] {
        calls.push_back("first");
        loop.Stop(second);
    });
    second = loop.StartTimer(0, [&] { calls.push_back("second"); });
    // Throws on every turn yet stays registered: the loop drops it for that turn only and carries
    // on with the remaining actions.
    const EventLoop::Registration throwing = loop.StartTimer(0, [&] {
        calls.push_back("throwing");
        throw std::runtime_error("tick");
    });
    EventLoop::Registration once = 0;
    // `once` is captured by reference, so it already holds its own handle when it runs and stops
    // itself.
    once = loop.StartTimer(0, [&] {
        calls.push_back("once");
        loop.Stop(once);
    });
    EXPECT_EQ(loop.Registrations(), 4u);
    loop.Dispatch();
    loop.Dispatch();
    // Trace: turn 1 runs first (stopping second), throwing, and once (stopping itself); turn 2
    // runs only first and throwing.
    EXPECT_EQ(calls, (Log{"first", "throwing", "once", "first", "throwing"}));
    // Two registrations are left, and stopping both brings the count to zero.
    loop.Stop(first);
    loop.Stop(throwing);
    EXPECT_EQ(loop.Registrations(), 0u);
}

TEST_F(ViewTest, EmbedsMapsPaintsAndClosesCleanly) {
    EditorFrame host;
    Vst3PlugView* view = open(host);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), vst3::kResultFalse);
    vst3::ViewRect size;
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    // Default editor size before anything is known about the screen.
    EXPECT_EQ(size.getWidth(), 720);
    EXPECT_EQ(size.getHeight(), 508);

    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
    EXPECT_EQ(host.registrations(), 3u);  // the connection, the frame timer and the idle tick
    EXPECT_EQ(delegate.ui, view->GetGraphics());
    // Several idle ticks show that the idle registration is actually firing, not just registered.
    EXPECT_TRUE(pumpUntil(host, [&] { return delegate.idleTicks >= 3; }));

    const std::vector<Window> children = childWindows();
    ASSERT_EQ(children.size(), 1u);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, children[0], &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 720);
    EXPECT_EQ(attributes.height, 508);

    // _XEMBED_INFO holds two 32-bit items, a version and flags, which Xlib returns as longs; the
    // flags are the second item.
    const Atom embedInfo = XInternAtom(display, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, children[0], embedInfo, 0, 2, False, embedInfo, &type, &format, &items,
                                 &after, &data),
              Success);
    ASSERT_EQ(items, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(data)[1] & 1, 1);  // XEMBED_MAPPED
    XFree(data);

    // (5, 5) lies outside every control, so it shows the panel; (150, 150) is inside the switch at
    // 100 to 200, drawn blue while off.
    EXPECT_EQ(pixelOf(children[0], 5, 5), kBackground);
    EXPECT_EQ(pixelOf(children[0], 150, 150), (IColor{255, 0, 0, 255}));

    // A click through the X connection is a host edit and repaints the control.
    send(children[0], ButtonPress, 150, 150, Button1);
    send(children[0], ButtonRelease, 150, 150, Button1);
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(children[0], 150, 150) == IColor{255, 255, 0, 0}; }));
    // One gesture on the switch, which uses parameter 0, produced a complete begin, value, end
    // edit for the host.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin 0", "value 0", "end 0"}));

    EXPECT_EQ(view->removed(), vst3::kResultOk);
    // removed() clears the graphics context, destroys the child window and drops every host
    // registration before the frame is let go.
    EXPECT_EQ(delegate.ui, nullptr);
    EXPECT_TRUE(childWindows().empty());
    EXPECT_EQ(host.registrations(), 0u);
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
    // Once the view is gone, the host's own reference count is back to 1.
    EXPECT_EQ(host.refCount, 1);
}

TEST_F(ViewTest, TypingReachesATextFieldThroughXAndTheHost) {
    EditorFrame host;
    Vst3PlugView* view = open(host);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
    host.pump(50);
    const Window child = childWindows().at(0);
    // (350, 110) lies inside the field at 300 to 400 by 100 to 120, so this press opens its text
    // entry.
    send(child, ButtonPress, 350, 110, Button1);
    send(child, ButtonRelease, 350, 110, Button1);
    // The open field is drawn, in the dark field style.
    ASSERT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 310, 110) == IColor{255, 30, 30, 30}; }));
    // The minus sign comes as an X key event to the view's window, while the digit and Return
    // below come through the host's onKeyDown; both reach the same entry, giving "-6".
    send(child, KeyPress, 0, 0, XKeysymToKeycode(display, XK_minus));
    XSync(display, False);
    host.pump(50);
    EXPECT_EQ(view->onKeyDown(u'6', 0, 0), vst3::kResultTrue);
    EXPECT_EQ(view->onKeyDown(0, vst3::KEY_RETURN, 0), vst3::kResultTrue);
    EXPECT_EQ(field->typed, "-6");
    // With no field open, keys are left to the host.
    EXPECT_EQ(view->onKeyDown(u'6', 0, 0), vst3::kResultFalse);
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(ViewTest, ClicksDoubleClicksDragsAndTheWheelArriveThroughX) {
    EditorFrame host;
    Vst3PlugView* view = open(host);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
    const Window child = childWindows().at(0);
    send(child, ButtonPress, 550, 350, Button1);
    send(child, ButtonRelease, 550, 350, Button1);
    // One pixel and one millisecond from the first click, so this press counts as a double click.
    send(child, ButtonPress, 551, 350, Button1);  // within 400 ms and 4 pixels: a double click
    send(child, ButtonRelease, 551, 350, Button1);
    // No release is sent for the wheel button; the press alone produces the wheel event.
    send(child, ButtonPress, 550, 350, Button4);
    send(child, ButtonPress, 550, 350, Button3);
    send(child, ButtonRelease, 550, 350, Button3);
    // The press that starts the drag; the motion below reports 10 right and 20 up with Button1 and
    // Control held.
    send(child, ButtonPress, 550, 350, Button1);
    XEvent motion{};
    motion.type = MotionNotify;
    motion.xmotion.window = child;
    motion.xmotion.x = 560;
    motion.xmotion.y = 330;
    motion.xmotion.state = Button1Mask | ControlMask;
    motion.xmotion.same_screen = True;
    // Sent with PointerMotionMask, since the view receives motion through that selection.
    XSendEvent(display, child, False, PointerMotionMask, &motion);
    send(child, ButtonRelease, 560, 330, Button1);
    const std::vector<std::string> expected{"down", "up",   "double",           "up", "wheel 1", "right down",
                                            "up",   "down", "drag 10 -20 ctrl", "up"};
    // Waits for the count rather than the contents, so a wrong sequence fails on the comparison
    // below instead of timing out.
    EXPECT_TRUE(pumpUntil(host, [&] { return recorder->events.size() >= expected.size(); }));
    EXPECT_EQ(recorder->events, expected);
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(ViewTest, ResizesForThePlugInAndForTheHost) {
    EditorFrame host;
    Vst3PlugView* view = open(host);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
    host.pump(30);
    const Window child = childWindows().at(0);

    // 720 at 1.5x gives the 1080 requested of the host.
    view->GetGraphics()->Resize(720, 508, 1.5f);  // the plug-in asks; the host answers with onSize
    ASSERT_EQ(host.resizeRequests.size(), 1u);
    EXPECT_EQ(host.resizeRequests[0].getWidth(), 1080);
    // (1070, 750) lies inside 1080 by 762 only once the window has grown, and it shows the panel
    // there.
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 1070, 750) == kBackground; }));
    XWindowAttributes attributes;
    XGetWindowAttributes(display, child, &attributes);
    EXPECT_EQ(attributes.width, 1080);
    EXPECT_EQ(attributes.height, 762);
    EXPECT_EQ(pixelOf(child, 220, 220), (IColor{255, 0, 0, 255}));  // (150, 150) at 1.5x

    // The answer widens the width to 1440, twice 720, and raises the height to 381, three quarters
    // of 508.
    vst3::ViewRect proposal{0, 0, 2000, 300};
    EXPECT_EQ(view->checkSizeConstraint(&proposal), vst3::kResultTrue);
    EXPECT_EQ(proposal.getWidth(), 1440);
    EXPECT_EQ(proposal.getHeight(), 381);
    vst3::ViewRect hostSize{0, 0, 540, 381};
    // 540 by 381 is the base size at 0.75, which becomes the draw scale; the switch at 150 then
    // lands near 112.
    EXPECT_EQ(view->onSize(&hostSize), vst3::kResultOk);
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 112, 112) == IColor{255, 0, 0, 255}; }));
    XGetWindowAttributes(display, child, &attributes);
    EXPECT_EQ(attributes.width, 540);
    EXPECT_FLOAT_EQ(view->GetGraphics()->GetDrawScale(), 0.75f);

    // A host-set content scale resizes the window through the host.
    EXPECT_EQ(view->setContentScaleFactor(2.f), vst3::kResultTrue);
    // The request doubles the current 540-pixel width to 1080.
    EXPECT_EQ(host.resizeRequests.back().getWidth(), 1080);
    EXPECT_EQ(view->setContentScaleFactor(1.f), vst3::kResultTrue);

    // A size of another aspect: the editor scales to fit and the rest shows its background.
    EXPECT_EQ(view->canResize(), vst3::kResultFalse);
    vst3::ViewRect frameSize{0, 0, 1000, 766};
    // 1000 / 720 is about 1.389; the scaled height, 508 times that, is about 706, so rows from
    // there to 766 show only the panel.
    EXPECT_EQ(view->onSize(&frameSize), vst3::kResultOk);
    EXPECT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 500, 760) == kBackground; }));
    EXPECT_EQ(pixelOf(child, 999, 765), kBackground);
    EXPECT_EQ(pixelOf(child, 208, 208), (IColor{255, 0, 0, 255}));  // (150, 150) at 1000 / 720
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(ViewTest, TakesTheScreenScaleFromXftDpiAndTellsTheHost) {
    const Window root = DefaultRootWindow(display);
    // 144 dpi over the 96 dpi baseline gives the 1.5 screen scale checked below.
    const std::string resources = "Xft.dpi:\t144\n";
    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display, False);
    EditorFrame host;
    Vst3PlugView* view = open(host);
    vst3::ViewRect size;
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 720);  // nothing known about the screen before attaching
    const bool attached = view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID") == vst3::kResultOk;
    // The property is removed before the assertion, so a failed attach doesn't leave it set for
    // later tests.
    XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
    XSync(display, False);
    ASSERT_TRUE(attached);
    EXPECT_FLOAT_EQ(view->GetGraphics()->GetScreenScale(), 1.5f);
    // The scale is first known at attach, and the host is asked for 720 by 508 at 1.5x: 1080 by
    // 762.
    ASSERT_EQ(host.resizeRequests.size(), 1u);
    EXPECT_EQ(host.resizeRequests[0].getWidth(), 1080);
    EXPECT_EQ(host.resizeRequests[0].getHeight(), 762);
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

TEST_F(ViewTest, SurvivesHostsThatDestroyTheParentOrDropTheFrameFirst) {
    EditorFrame host;
    Vst3PlugView* view = open(host);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
    host.pump(30);
    // The host destroys the parent while the view is still attached and the loop is still
    // registered.
    XDestroyWindow(display, parent);
    XSync(display, False);
    host.pump(30);
    // The frame is dropped before removed(), the reverse of the usual order; removed() must still
    // succeed and leave no registration.
    view->setFrame(nullptr);
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(host.registrations(), 0u);
    view->release();
    // A fresh parent for the second half, since the fixture's was destroyed above.
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);

    // Released while still attached: closes as removed() would.
    view = open(host);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
    // release() without removed(): the view tears itself down as removed() would, leaving no
    // registration or child window.
    view->setFrame(nullptr);
    view->release();
    EXPECT_EQ(host.registrations(), 0u);
    EXPECT_TRUE(childWindows().empty());
}

TEST_F(ViewTest, RefusesToAttachWithoutARunLoop) {
    // This host offers no run loop, so the view must refuse to attach without creating graphics or
    // a window.
    EditorFrame host(false);
    Vst3PlugView* view = open(host);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultFalse);
    EXPECT_EQ(delegate.ui, nullptr);
    EXPECT_TRUE(childWindows().empty());
    view->setFrame(nullptr);
    view->release();
}

// An editor whose hooks throw on request, as a failing allocation or a broken control would.
class ThrowingDelegate : public testing_support::TestDelegate {
public:
    std::unique_ptr<IGraphics> CreateGraphics() override {
        if (throwingHook == "create") {
            ++throws;
            // A failed allocation at graphics creation must come back to the host as kOutOfMemory.
            throw std::bad_alloc();
        }
        return TestDelegate::CreateGraphics();
    }
    void LayoutUI(IGraphics& graphics) override {
        throwIn("layout");
        TestDelegate::LayoutUI(graphics);
    }
    bool OnEditorSizeConstraint(int& width, int& height) override {
        throwIn("constrain");
        return TestDelegate::OnEditorSizeConstraint(width, height);
    }
    void OnHostResize(int width, int height) override {
        throwIn("resize");
        TestDelegate::OnHostResize(width, height);
    }
    void OnIdle() override {
        throwIn("idle");
        TestDelegate::OnIdle();
    }

    std::string throwingHook;
    int throws = 0;

private:
    // The count goes up before each throw, so `throws` counts hooks that actually threw.
    void throwIn(const char* hook) {
        if (throwingHook != hook) return;
        ++throws;
        throw std::runtime_error(hook);
    }
};

// No exception from the editor crosses the binary interface: the host gets a failure result, and
// an open that fails half-way leaves no window, registration or graphics context behind.
TEST_F(ViewTest, AThrowingEditorAnswersFailuresInsteadOfExceptions) {
    ThrowingDelegate editor;
    EditorFrame host;
    const auto open = [&] {
        auto* view = new Vst3PlugView(editor, [&] { editor.OnIdle(); });
        view->setFrame(&host);
        return view;
    };
    const auto attach = [&](Vst3PlugView* view) {
        return view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID");
    };

    struct OpenCase {
        const char* hook;
        vst3::tresult expected;
    };
    // One failure during graphics creation and one during layout, each checked for leftover
    // graphics, child windows and registrations.
    for (const OpenCase& c : {OpenCase{"create", vst3::kOutOfMemory}, OpenCase{"layout", vst3::kInternalError}}) {
        editor.throwingHook = c.hook;
        Vst3PlugView* view = open();
        EXPECT_EQ(attach(view), c.expected) << c.hook;
        EXPECT_EQ(editor.ui, nullptr) << c.hook;
        EXPECT_TRUE(childWindows().empty()) << c.hook;
        EXPECT_EQ(host.registrations(), 0u) << c.hook;
        view->setFrame(nullptr);
        EXPECT_EQ(view->release(), 0u) << c.hook;
    }
    EXPECT_EQ(editor.throws, 2);

    editor.throwingHook.clear();
    Vst3PlugView* view = open();
    ASSERT_EQ(attach(view), vst3::kResultOk);
    // Any size will do here, since both hooks throw before using it.
    vst3::ViewRect size{0, 0, 900, 635};
    editor.throwingHook = "resize";
    EXPECT_EQ(view->onSize(&size), vst3::kInternalError);
    editor.throwingHook = "constrain";
    EXPECT_EQ(view->checkSizeConstraint(&size), vst3::kInternalError);
    // Two throws from the failed opens plus one each from resize and constrain.
    EXPECT_EQ(editor.throws, 4);

    // The host's run loop gets no result: a tick that throws is dropped, and the next one runs.
    editor.throwingHook = "idle";
    // The idle hook throws on each tick; waiting for the fifth throw shows the tick was called and
    // the exception was contained.
    EXPECT_TRUE(pumpUntil(host, [&] { return editor.throws >= 5; }));
    editor.throwingHook.clear();
    const int ticks = editor.idleTicks;
    // After clearing the hook, later ticks still run, so a throwing tick was not unregistered.
    EXPECT_TRUE(pumpUntil(host, [&] { return editor.idleTicks > ticks; }));

    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_TRUE(childWindows().empty());
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
}

TEST_F(ViewTest, OpeningAndClosingAHundredTimesLeavesNothingBehind) {
    EditorFrame host;
    // The count before the first open is the baseline; any descriptor leaked per open would show
    // up a hundred times over.
    const int fdsBefore = openFileDescriptors();
    for (int i = 0; i < 100; ++i) {
        Vst3PlugView* view = open(host);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
        host.pump(1);
        view->removed();
        view->setFrame(nullptr);
        ASSERT_EQ(view->release(), 0u);
    }
    EXPECT_EQ(openFileDescriptors(), fdsBefore);
    EXPECT_EQ(host.registrations(), 0u);
    EXPECT_EQ(host.refCount, 1);
    EXPECT_TRUE(childWindows().empty());
    // One graphics context per attach, none left over or created twice.
    EXPECT_EQ(delegate.graphicsCreated, 100);
}

}  // namespace

namespace {

TEST_F(ViewTest, PaintsNothingWhileHiddenAndOnceWhenShownAgain) {
    // The host's window tree: the view sits in parent, inside a top-level the host hides.
    const Window topLevel = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    // `parent` becomes a child of `topLevel`, so unmapping `topLevel` hides the view without
    // touching its direct parent.
    XReparentWindow(display, parent, topLevel, 0, 0);
    XMapWindow(display, topLevel);
    XSync(display, False);
    CountingControl* counter = nullptr;
    delegate.layout = [&](IGraphics& g) {
        g.AttachPanelBackground(kBackground);
        counter = g.Attach(std::make_unique<CountingControl>(IRECT{10, 10, 20, 20}));
    };
    EditorFrame host;
    Vst3PlugView* view = open(host);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID"), vst3::kResultOk);
    const Window child = childWindows().at(0);
    // Waits for the first full paint, so later draw counts start from a painted window.
    ASSERT_TRUE(pumpUntil(host, [&] { return pixelOf(child, 15, 15) == IColor{255, 0, 200, 0}; }));
    // Marks the counter control dirty every 10 ms, so each frame has something to draw while the
    // view is hidden.
    const auto changeFor = [&](int milliseconds) {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 10) {
            counter->SetDirty(false);
            host.pump(10);
        }
    };
    struct Step {
        const char* what;
        std::function<void()> hide;
        std::function<void()> show;
    };
    Window cover = 0;
    const Step steps[] = {
        {"the top-level unmapped", [&] { XUnmapWindow(display, topLevel); }, [&] { XMapWindow(display, topLevel); }},
        {"the view's parent unmapped", [&] { XUnmapWindow(display, parent); }, [&] { XMapWindow(display, parent); }},
        {"the view covered by another window",
         [&] {
             XSetWindowAttributes attributes{};
             attributes.override_redirect = True;
             // override_redirect maps the cover directly on top without window-manager handling;
             // at 1000 by 800 from the origin it covers the whole top-level.
             cover = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1000, 800, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &attributes);
             XMapRaised(display, cover);
         },
         [&] { XDestroyWindow(display, cover); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.hide();
        XSync(display, False);
        host.pump(50);
        const int before = counter->draws;
        changeFor(300);  // about 15 frames, each with the control dirty
        // While hidden, no frame draws the control, however often it was marked dirty.
        EXPECT_EQ(counter->draws, before);
        step.show();
        XSync(display, False);
        host.pump(300);
        // Showing again yields exactly one draw, not one per frame missed while hidden.
        EXPECT_EQ(counter->draws, before + 1);
        EXPECT_EQ(pixelOf(child, 15, 15), (IColor{255, 0, 200, 0}));
        // The panel is repainted too, not only the dirty control.
        EXPECT_EQ(pixelOf(child, 300, 300), kBackground);
    }
    view->removed();
    view->setFrame(nullptr);
    view->release();
    // `parent` goes back under the root first, since destroying `topLevel` would otherwise destroy
    // `parent` with it.
    XReparentWindow(display, parent, DefaultRootWindow(display), 0, 0);
    XDestroyWindow(display, topLevel);
}

}  // namespace
