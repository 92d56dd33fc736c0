#pragma once

#include "framework/graphics/IGraphics.h"
#include "vst3/gui.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

typedef struct _XDisplay Display;
typedef struct _XGC* GC;
typedef struct _XIM* XIM;
typedef struct _XIC* XIC;
union _XEvent;

namespace framework {

class EditorDelegate;
class RunLoopHandler;

// What an X FocusIn or FocusOut event (type, mode, detail as Xlib gives them) means for the view's
// keyboard focus. Events about the pointer window (NotifyPointer) and about windows inside the
// view (NotifyInferior) say nothing about it, nor do the temporary moves of a keyboard grab.
enum class FocusChange { Unchanged, Gained, Lost };
FocusChange focusChangeOf(int type, int mode, int detail);

// The editor as a VST3 plug-in view on Linux ("X11EmbedWindowID"): a child window inside the
// host's window, on its own X connection, driven by the host's run loop from the IPlugFrame
// (the X connection's file descriptor, a frame timer at the graphics' frame rate and the 20 ms
// idle tick). Repaints only what the controls report dirty, from a back buffer.
//
// Every call runs on the host's [UI thread]; so do all X11 and Cairo calls, from run-loop
// callbacks. Survives hosts that destroy the parent window before removed() and hosts that
// call setFrame(nullptr) before removed().
class X11View final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport, public IGraphicsPlatform {
public:
    // idleTick runs every 20 ms while the view is attached, and once when it opens.
    X11View(EditorDelegate& delegate, std::function<void()> idleTick);
    virtual ~X11View();
    X11View(const X11View&) = delete;
    X11View& operator=(const X11View&) = delete;

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPlugView
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float distance) override;
    vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool state) override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    vst3::tresult setContentScaleFactor(float factor) override;

    // IGraphicsPlatform
    void RequestResize(int physicalWidth, int physicalHeight) override;
    void ShowCursor(ECursor cursor) override;
    void SetKeyboardFocus(bool focus) override;

    // The open editor's graphics context (nullptr while not attached), and its window.
    IGraphics* GetGraphics() const { return graphics_.get(); }
    unsigned long GetWindow() const { return window_; }

private:
    vst3::tresult attach(void* parent, vst3::FIDString type);
    void detach();
    void processEvents();
    void paint();
    // Listens for the mapping of every window from the parent up to the root, so that the view
    // knows when the host hides it by unmapping one of them; again after a reparenting.
    void watchAncestors();
    // Keys are decoded through an input method, so that any keyboard layout and dead keys type.
    void openInputMethod();
    void closeInputMethod();
    IKeyPress decodeKey(_XEvent& keyPress);
    void updateViewable();
    void resizeWindow(int width, int height);
    void createSurfaces(int width, int height);
    void fillMargins();
    void destroySurfaces();
    float readScreenScale() const;

    std::atomic<vst3::uint32> refCount_{1};
    EditorDelegate& delegate_;
    std::function<void()> idleTick_;
    vst3::IPlugFrame* frame_ = nullptr;
    vst3::Linux::IRunLoop* runLoop_ = nullptr;
    RunLoopHandler* events_ = nullptr;
    RunLoopHandler* frameTimer_ = nullptr;
    RunLoopHandler* idleTimer_ = nullptr;
    float contentScale_ = 0.f;  // 0: the host never set one

    std::unique_ptr<IGraphics> graphics_;
    Display* display_ = nullptr;
    unsigned long parent_ = 0;
    unsigned long window_ = 0;
    bool windowAlive_ = false;
    int windowWidth_ = 0;
    int windowHeight_ = 0;
    int reportedWidth_ = 0;  // the size getSize last gave the host
    int reportedHeight_ = 0;
    PixelBuffer backBuffer_;
    GC gc_ = nullptr;
    XIM inputMethod_ = nullptr;
    XIC inputContext_ = nullptr;
    bool exposed_ = false;
    // Nothing is painted while the window cannot be seen; the controls stay dirty meanwhile, and
    // the first frame after it shows again paints them and puts the whole window.
    bool viewable_ = false;
    bool obscured_ = false;
    std::vector<IRECT> dirtyAreas_;  // physical pixels, kept between frames to avoid allocating
    // Focus events older than our last XSetInputFocus describe an earlier state.
    unsigned long focusRequestSerial_ = 0;
    unsigned long previousFocus_ = 0;  // who had the keyboard before a text field took it
    std::map<ECursor, unsigned long> cursors_;

    // Double clicks, which X11 does not report.
    unsigned long lastPressTime_ = 0;
    unsigned int lastPressButton_ = 0;
    int lastPressX_ = 0;
    int lastPressY_ = 0;
    float mouseX_ = 0.f;
    float mouseY_ = 0.f;
};

}  // namespace framework
