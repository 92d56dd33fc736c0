#pragma once

#include "framework/graphics/Canvas.h"
#include "framework/graphics/EventLoop.h"
#include "framework/graphics/PlatformWindow.h"

#include <chrono>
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

// What an X FocusIn or FocusOut event (type, mode, detail as Xlib gives them) means for the
// window's keyboard focus. Events about the pointer window (NotifyPointer) and about windows
// inside it (NotifyInferior) say nothing about it, nor do the temporary moves of a keyboard grab.
enum class FocusChange { Unchanged, Gained, Lost };
FocusChange focusChangeOf(int type, int mode, int detail);

// Whether the connection on this socket reaches a server on this machine (a Unix socket): only
// such a server can read our shared memory. A TCP connection, even to localhost, may be a
// forwarded one (ssh -X) to a server elsewhere.
bool isLocalConnection(int socket);

// The editor's window on X11: a child window inside the host's (XEmbed), on an X connection of
// its own, whose file descriptor and frame timer the event loop serves. Repaints only what the
// controls report dirty, from a back buffer, and nothing while the window cannot be seen. The
// dirty areas reach a local server through shared memory (MIT-SHM) where it offers it, else
// through the connection. Survives hosts that destroy the parent window before the editor closes.
//
// Every call runs on the host's [UI thread]; so do all X11 calls, from the loop's callbacks.
class X11Window final : public PlatformWindow {
public:
    explicit X11Window(EventLoop& loop);
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool Connect() override;
    // Xft.dpi / 96, the desktop's text scale.
    float ScreenScale() const override;
    bool Open(void* parent, IGraphics& graphics) override;
    void Close() override;

    uintptr_t NativeHandle() const override { return window_; }
    int Width() const override { return windowWidth_; }
    int Height() const override { return windowHeight_; }
    void SetSize(int width, int height) override;
    void UpdateMargins() override;
    void SetResizeHandler(std::function<void(int width, int height)> handler, bool followParent) override;
    void Paint() override;

    void ShowCursor(ECursor cursor) override;
    void SetKeyboardFocus(bool focus) override;
    Point LastPointer() const override { return {mouseX_, mouseY_}; }

    // Whether the window's pixels reach the server through shared memory now.
    bool SharesMemoryWithServer() const { return sharedImage_ != nullptr; }

private:
    class SharedImage;

    void processEvents();
    void paint();
    // Listens for the mapping of every window from the parent up to the root, so that the window
    // knows when the host hides it by unmapping one of them; again after a reparenting.
    void watchAncestors();
    // Keys are decoded through an input method, so that any keyboard layout and dead keys type.
    void openInputMethod();
    void closeInputMethod();
    IKeyPress decodeKey(_XEvent& keyPress);
    void updateViewable();
    void resizeWindow(int width, int height);
    // Someone else gave the window, or its followed parent, this size.
    void resizedByOthers(int width, int height);
    void scheduleParentCheck();
    void checkParentSize();
    void createSurfaces(int width, int height);
    void fillMargins();
    void destroySurfaces();
    // Puts the back buffer's areas (physical pixels, inside it) into the window.
    void putAreas(const std::vector<IRECT>& areas);

    EventLoop& loop_;
    EventLoop::Registration events_ = 0;
    EventLoop::Registration frameTimer_ = 0;

    IGraphics* graphics_ = nullptr;
    Display* display_ = nullptr;
    unsigned long parent_ = 0;
    unsigned long window_ = 0;
    bool windowAlive_ = false;
    int windowWidth_ = 0;
    int windowHeight_ = 0;
    std::function<void(int, int)> resizeHandler_;
    bool followParent_ = false;
    // Configure events older than our last resize describe a size the window has left already.
    unsigned long resizeRequestSerial_ = 0;
    // A host may keep its window larger than we asked, without any event saying so: the parent's
    // size is looked at once the host has had time to answer our resize.
    std::chrono::steady_clock::time_point parentCheckAt_{};
    bool parentCheckDue_ = false;
    PixelBuffer backBuffer_;
    // The server's copy source where it shares memory with us; tried once per connection.
    std::unique_ptr<SharedImage> sharedImage_;
    bool shareMemory_ = false;
    int shmCompletionType_ = -1;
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
