#pragma once

#include "framework/graphics/Canvas.h"
#include "framework/graphics/EventLoop.h"
#include "framework/graphics/PlatformWindow.h"

#include <functional>
#include <map>
#include <vector>

typedef struct HWND__* HWND;

namespace framework {

// The loop that calls an open editor back on Windows: timers of a message-only window of ours,
// served by the host's own message loop. Windows hosts offer no run loop; there are no file
// descriptors to watch. [UI thread]
class Win32TimerLoop final : public EventLoop {
public:
    Win32TimerLoop();
    ~Win32TimerLoop() override;
    Win32TimerLoop(const Win32TimerLoop&) = delete;
    Win32TimerLoop& operator=(const Win32TimerLoop&) = delete;

    // Always 0: Windows has no descriptors to watch.
    Registration WatchDescriptor(int fd, std::function<void()> action) override;
    Registration StartTimer(unsigned milliseconds, std::function<void()> action) override;
    void Stop(Registration registration) override;

    // [UI thread] The window procedure's part: calls a timer's action.
    void OnTimer(Registration registration);

private:
    HWND window_ = nullptr;
    Registration next_ = 0;
    std::map<Registration, std::function<void()>> actions_;
};

// The editor's window on Windows: a WS_CHILD window inside the host's, whose pixels are the
// canvas's image blitted with GDI, only the dirty areas at each frame. Its input comes through
// its window procedure; its frame timer through the loop. Survives hosts that destroy the parent
// window before the editor closes.
//
// Every call runs on the host's [UI thread], the thread that owns the parent window.
class Win32Window final : public PlatformWindow {
public:
    explicit Win32Window(EventLoop& loop);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool Connect() override;
    // The system's dots per inch / 96.
    float ScreenScale() const override;
    bool Open(void* parent, IGraphics& graphics) override;
    void Close() override;

    uintptr_t NativeHandle() const override { return reinterpret_cast<uintptr_t>(window_); }
    int Width() const override { return backBuffer_.width; }
    int Height() const override { return backBuffer_.height; }
    void SetSize(int width, int height) override;
    void UpdateMargins() override;
    void SetResizeHandler(std::function<void(int width, int height)> handler, bool followParent) override;
    void Paint() override;

    void ShowCursor(ECursor cursor) override;
    void SetKeyboardFocus(bool focus) override;
    Point LastPointer() const override { return {mouseX_, mouseY_}; }

    // [UI thread] The window procedure's part: handles a message, true when it did.
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result);

private:
    void paint();
    void blit(void* deviceContext, int left, int top, int right, int bottom) const;
    void resizeBuffer(int width, int height);
    void mouseButton(unsigned message, intptr_t lParam, uintptr_t wParam);

    EventLoop& loop_;
    bool connected_ = false;
    EventLoop::Registration frameTimer_ = 0;
    IGraphics* graphics_ = nullptr;
    HWND parent_ = nullptr;
    HWND window_ = nullptr;
    PixelBuffer backBuffer_;
    std::vector<IRECT> dirtyAreas_;  // physical pixels, kept between frames to avoid allocating
    std::function<void(int, int)> resizeHandler_;
    bool followParent_ = false;
    ECursor cursor_ = ECursor::Arrow;
    HWND previousFocus_ = nullptr;  // who had the keyboard before a text field took it
    bool trackingLeave_ = false;
    char16_t highSurrogate_ = 0;  // the first half of a character typed as a UTF-16 pair
    float mouseX_ = 0.f;
    float mouseY_ = 0.f;
};

}  // namespace framework
