#include "framework/graphics/win32/Win32Window.h"

#include "framework/Guarded.h"
#include "framework/Text.h"
#include "framework/graphics/IGraphics.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <mutex>

namespace framework {

namespace {

constexpr wchar_t kEditorClass[] = L"OrvallineEditorWindow";
constexpr wchar_t kTimerClass[] = L"OrvallineEditorTimers";

// This module's handle: the window classes are registered for it, so that another plug-in's
// classes of the same names never clash with ours.
HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

LRESULT CALLBACK editorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    intptr_t result = 0;
    if (owner && owner->OnMessage(message, wParam, lParam, result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK timerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == WM_TIMER) {
        if (auto* loop = reinterpret_cast<Win32TimerLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            loop->OnTimer(static_cast<EventLoop::Registration>(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window classes live while a window or a loop of ours does: registered by the first,
// unregistered by the last, so that nothing of ours stays registered once the module can unload.
class WindowClasses {
public:
    static bool acquire() {
        std::lock_guard lock(mutex());
        if (users() == 0) {
            WNDCLASSEXW editor{};
            editor.cbSize = sizeof editor;
            editor.style = CS_DBLCLKS;
            editor.lpfnWndProc = editorProcedure;
            editor.hInstance = thisModule();
            editor.lpszClassName = kEditorClass;
            WNDCLASSEXW timers{};
            timers.cbSize = sizeof timers;
            timers.lpfnWndProc = timerProcedure;
            timers.hInstance = thisModule();
            timers.lpszClassName = kTimerClass;
            if (!RegisterClassExW(&editor)) return false;
            if (!RegisterClassExW(&timers)) {
                UnregisterClassW(kEditorClass, thisModule());
                return false;
            }
        }
        ++users();
        return true;
    }
    static void release() {
        std::lock_guard lock(mutex());
        if (users() == 0 || --users() > 0) return;
        UnregisterClassW(kEditorClass, thisModule());
        UnregisterClassW(kTimerClass, thisModule());
    }

private:
    static std::mutex& mutex() {
        static std::mutex lock;
        return lock;
    }
    static int& users() {
        static int count = 0;
        return count;
    }
};

IMouseMod modifiersFrom(WPARAM keys) {
    IMouseMod mod;
    mod.L = (keys & MK_LBUTTON) != 0;
    mod.R = (keys & MK_RBUTTON) != 0;
    mod.S = (keys & MK_SHIFT) != 0;
    mod.C = (keys & MK_CONTROL) != 0;
    mod.A = GetKeyState(VK_MENU) < 0;
    return mod;
}

// The keys that type no character; the others arrive as WM_CHAR.
IKeyPress::Key keyOf(WPARAM virtualKey) {
    using Key = IKeyPress::Key;
    switch (virtualKey) {
    case VK_BACK:
        return Key::Backspace;
    case VK_DELETE:
        return Key::Delete;
    case VK_LEFT:
        return Key::Left;
    case VK_RIGHT:
        return Key::Right;
    case VK_UP:
        return Key::Up;
    case VK_DOWN:
        return Key::Down;
    case VK_HOME:
        return Key::Home;
    case VK_END:
        return Key::End;
    case VK_RETURN:
        return Key::Enter;
    case VK_ESCAPE:
        return Key::Escape;
    case VK_TAB:
        return Key::Tab;
    default:
        return Key::Other;
    }
}

LPCWSTR systemCursorFor(ECursor cursor) {
    switch (cursor) {
    case ECursor::Arrow:
        return IDC_ARROW;
    case ECursor::Hand:
        return IDC_HAND;
    case ECursor::IBeam:
        return IDC_IBEAM;
    case ECursor::Cross:
        return IDC_CROSS;
    case ECursor::SizeNWSE:
        return IDC_SIZENWSE;
    case ECursor::SizeNESW:
        return IDC_SIZENESW;
    case ECursor::SizeWE:
        return IDC_SIZEWE;
    case ECursor::SizeNS:
        return IDC_SIZENS;
    }
    return IDC_ARROW;
}

}  // namespace

// ---- Win32TimerLoop ----------------------------------------------------------------------------

Win32TimerLoop::Win32TimerLoop() {
    if (!WindowClasses::acquire()) return;
    window_ = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, thisModule(), this);
    if (!window_) WindowClasses::release();
}

Win32TimerLoop::~Win32TimerLoop() {
    if (!window_) return;
    for (const auto& [registration, action] : actions_)
        KillTimer(window_, registration);
    DestroyWindow(window_);
    WindowClasses::release();
}

EventLoop::Registration Win32TimerLoop::WatchDescriptor(int, std::function<void()>) { return 0; }

EventLoop::Registration Win32TimerLoop::StartTimer(unsigned milliseconds, std::function<void()> action) {
    if (!window_) return 0;
    const Registration registration = ++next_ == 0 ? ++next_ : next_;
    if (!SetTimer(window_, registration, milliseconds, nullptr)) return 0;
    actions_[registration] = std::move(action);
    return registration;
}

void Win32TimerLoop::Stop(Registration registration) {
    if (actions_.erase(registration) > 0) KillTimer(window_, registration);
}

void Win32TimerLoop::OnTimer(Registration registration) {
    const auto found = actions_.find(registration);
    if (found == actions_.end()) return;
    // The action may stop its own timer: it runs from a copy. A turn that fails is dropped; no
    // exception crosses the host's message loop.
    guarded([&] {
        const std::function<void()> action = found->second;
        action();
    });
}

// ---- Win32Window -------------------------------------------------------------------------------

Win32Window::Win32Window(EventLoop& loop) : loop_(loop) {}

Win32Window::~Win32Window() { Close(); }

bool Win32Window::Connect() {
    if (connected_) return false;
    connected_ = WindowClasses::acquire();
    return connected_;
}

float Win32Window::ScreenScale() const {
    // The monitor the window is on decides where the system knows a scale per monitor (Windows 10
    // 1607 on), then the system's scale, and before those the screen's device context.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    using DpiForSystem = UINT(WINAPI*)();
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    static const auto dpiForWindow =
        reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    static const auto dpiForSystem =
        reinterpret_cast<DpiForSystem>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
    HWND const shown = window_ ? window_ : parent_;
    UINT dpi = dpiForWindow && shown ? dpiForWindow(shown) : 0;
    if (dpi == 0 && dpiForSystem) dpi = dpiForSystem();
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<float>(dpi) / 96.f : 1.f;
}

bool Win32Window::Open(void* parent, IGraphics& graphics) {
    if (!connected_ || !parent || window_) return false;
    graphics_ = &graphics;
    parent_ = static_cast<HWND>(parent);
    resizeBuffer(graphics.WindowWidth(), graphics.WindowHeight());
    window_ = CreateWindowExW(0, kEditorClass, L"Orvalline", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                              backBuffer_.width, backBuffer_.height, parent_, nullptr, thisModule(), this);
    if (!window_) {
        graphics_ = nullptr;
        return false;
    }
    frameTimer_ = loop_.StartTimer(static_cast<unsigned>(1000 / std::max(1, graphics.FPS())), [this] { paint(); });
    return true;
}

void Win32Window::Close() {
    if (frameTimer_ != 0) loop_.Stop(frameTimer_);
    frameTimer_ = 0;
    graphics_ = nullptr;
    resizeHandler_ = nullptr;
    if (window_) {
        if (GetCapture() == window_) ReleaseCapture();
        // The host may have destroyed its window, and ours with it, already.
        if (IsWindow(window_)) {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
        window_ = nullptr;
    }
    backBuffer_.Resize(0, 0);
    if (connected_) WindowClasses::release();
    connected_ = false;
}

void Win32Window::SetSize(int width, int height) {
    if (width == backBuffer_.width && height == backBuffer_.height) return;
    resizeBuffer(width, height);
    if (window_) SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void Win32Window::UpdateMargins() {
    if (graphics_ && FillOutsideEditor(backBuffer_, *graphics_) && window_) InvalidateRect(window_, nullptr, FALSE);
}

void Win32Window::SetResizeHandler(std::function<void(int width, int height)> handler, bool followParent) {
    resizeHandler_ = std::move(handler);
    followParent_ = followParent;
}

void Win32Window::Paint() { paint(); }

void Win32Window::resizeBuffer(int width, int height) {
    backBuffer_.Resize(width, height);
    if (!graphics_) return;
    FillOutsideEditor(backBuffer_, *graphics_);
    graphics_->SetAllControlsDirty();
}

void Win32Window::paint() {
    if (!graphics_ || !window_ || backBuffer_.pixels.empty() || !IsWindowVisible(window_)) return;
    if (!graphics_->CollectDirtyAreas(dirtyAreas_)) return;
    graphics_->DrawAreas(backBuffer_, dirtyAreas_);
    HDC deviceContext = GetDC(window_);
    if (!deviceContext) return;
    const int width = backBuffer_.width;
    const int height = backBuffer_.height;
    for (const IRECT& area : dirtyAreas_)
        blit(deviceContext, std::clamp(static_cast<int>(area.L), 0, width),
             std::clamp(static_cast<int>(area.T), 0, height), std::clamp(static_cast<int>(area.R), 0, width),
             std::clamp(static_cast<int>(area.B), 0, height));
    ReleaseDC(window_, deviceContext);
}

void Win32Window::blit(void* deviceContext, int left, int top, int right, int bottom) const {
    if (right <= left || bottom <= top) return;
    // Only the area's rows are handed over, as a top-down xRGB DIB of their own: its source
    // rectangle then starts at the first row whichever way the DIB's rows are counted
    // (SetDIBitsToDevice counts a source's rows from the bottom even for a top-down DIB).
    const int rows = bottom - top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = backBuffer_.width;
    info.bmiHeader.biHeight = -rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(static_cast<HDC>(deviceContext), left, top, static_cast<DWORD>(right - left),
                      static_cast<DWORD>(rows), left, 0, 0, static_cast<UINT>(rows), backBuffer_.Row(top), &info,
                      DIB_RGB_COLORS);
}

void Win32Window::mouseButton(unsigned message, intptr_t lParam, uintptr_t wParam) {
    const float scale = graphics_->GetTotalScale();
    const float x = static_cast<float>(GET_X_LPARAM(lParam)) / scale;
    const float y = static_cast<float>(GET_Y_LPARAM(lParam)) / scale;
    mouseX_ = x;
    mouseY_ = y;
    IMouseMod mod = modifiersFrom(wParam);
    const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK;
    mod.L = left;
    mod.R = !left;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A drag goes on outside the window, until the button is released.
        SetCapture(window_);
        graphics_->OnMouseDown(x, y, mod);
        break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        SetCapture(window_);
        graphics_->OnMouseDblClick(x, y, mod);
        break;
    default:
        if ((wParam & (MK_LBUTTON | MK_RBUTTON)) == 0 && GetCapture() == window_) ReleaseCapture();
        graphics_->OnMouseUp(x, y, mod);
        break;
    }
}

bool Win32Window::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    result = 0;
    switch (message) {
    case WM_ERASEBKGND:
        result = 1;  // the whole window is painted from the buffer
        return true;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC deviceContext = BeginPaint(window_, &paint);
        if (deviceContext && !backBuffer_.pixels.empty())
            blit(deviceContext, std::max(0, static_cast<int>(paint.rcPaint.left)),
                 std::max(0, static_cast<int>(paint.rcPaint.top)),
                 std::min(backBuffer_.width, static_cast<int>(paint.rcPaint.right)),
                 std::min(backBuffer_.height, static_cast<int>(paint.rcPaint.bottom)));
        EndPaint(window_, &paint);
        return true;
    }
    case WM_PRINTCLIENT:
        // Drawn into another's device context (PrintWindow, a host's thumbnail): the whole picture,
        // however much of the window the screen shows.
        if (wParam != 0 && !backBuffer_.pixels.empty())
            blit(reinterpret_cast<HDC>(wParam), 0, 0, backBuffer_.width, backBuffer_.height);
        return true;
    case WM_DESTROY:
        // The host destroyed its window with ours inside: nothing is drawn or destroyed again.
        if (frameTimer_ != 0) loop_.Stop(frameTimer_);
        frameTimer_ = 0;
        window_ = nullptr;
        return false;
    case WM_GETDLGCODE:
        result = DLGC_WANTALLKEYS | DLGC_WANTCHARS;  // the host's dialog navigation takes no key of ours
        return true;
    case WM_SETCURSOR:
        if (LOWORD(lParam) != HTCLIENT) return false;
        SetCursor(LoadCursorW(nullptr, systemCursorFor(cursor_)));
        result = TRUE;
        return true;
    case WM_SIZE:
        if (followParent_ && resizeHandler_ && LOWORD(lParam) > 0 && HIWORD(lParam) > 0 &&
            (LOWORD(lParam) != backBuffer_.width || HIWORD(lParam) != backBuffer_.height))
            resizeHandler_(LOWORD(lParam), HIWORD(lParam));
        return true;
    default:
        break;
    }
    if (!graphics_) return false;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        mouseButton(message, lParam, wParam);
        return true;
    case WM_MOUSEMOVE: {
        if (!trackingLeave_) {
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window_, 0};
            trackingLeave_ = TrackMouseEvent(&track) != FALSE;
        }
        const float scale = graphics_->GetTotalScale();
        mouseX_ = static_cast<float>(GET_X_LPARAM(lParam)) / scale;
        mouseY_ = static_cast<float>(GET_Y_LPARAM(lParam)) / scale;
        graphics_->OnMouseMove(mouseX_, mouseY_, modifiersFrom(wParam));
        return true;
    }
    case WM_MOUSELEAVE:
        trackingLeave_ = false;
        graphics_->OnMouseLeave();
        return true;
    case WM_MOUSEWHEEL: {
        // The position comes in screen coordinates; a notch is WHEEL_DELTA.
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(window_, &point);
        const float scale = graphics_->GetTotalScale();
        mouseX_ = static_cast<float>(point.x) / scale;
        mouseY_ = static_cast<float>(point.y) / scale;
        const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
        graphics_->OnMouseWheel(mouseX_, mouseY_, modifiersFrom(GET_KEYSTATE_WPARAM(wParam)), notches);
        return true;
    }
    case WM_KEYDOWN: {
        IKeyPress key;
        key.key = keyOf(wParam);
        key.shift = GetKeyState(VK_SHIFT) < 0;
        key.control = GetKeyState(VK_CONTROL) < 0;
        if (key.key == IKeyPress::Key::Other) {
            // A shortcut is the letter key with Control, as on Linux: WM_CHAR would bring only a
            // control character, the same for Ctrl+Z and Ctrl+Shift+Z. Control with Alt is AltGr,
            // which types a character of its own.
            const bool letter = wParam >= 'A' && wParam <= 'Z';
            if (!letter || !key.control || GetKeyState(VK_MENU) < 0) return false;  // a character follows as WM_CHAR
            key.text = static_cast<char>('a' + (wParam - 'A'));
        }
        graphics_->OnKeyDown(key);
        return true;
    }
    case WM_CHAR: {
        const auto unit = static_cast<char16_t>(wParam);
        // Characters outside the basic plane come as two messages, one half of the pair each.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
            return true;
        }
        char32_t codePoint = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (highSurrogate_ == 0) return true;
            codePoint = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
        }
        highSurrogate_ = 0;
        // Control characters (Backspace, Enter, Escape, Tab and Ctrl+letters) came as keys.
        if (codePoint < 0x20 || codePoint == 0x7F) return true;
        IKeyPress key;
        key.key = IKeyPress::Key::Character;
        key.text = codePointToUtf8(codePoint);
        key.shift = GetKeyState(VK_SHIFT) < 0;
        graphics_->OnKeyDown(key);
        return true;
    }
    case WM_KILLFOCUS:
        graphics_->OnFocusLost();
        return true;
    default:
        return false;
    }
}

void Win32Window::ShowCursor(ECursor cursor) {
    cursor_ = cursor;
    POINT point{};
    // Shown at once when the pointer is over us; otherwise at its next WM_SETCURSOR.
    if (window_ && GetCursorPos(&point) && WindowFromPoint(point) == window_)
        SetCursor(LoadCursorW(nullptr, systemCursorFor(cursor)));
}

void Win32Window::SetKeyboardFocus(bool focus) {
    if (!window_) return;
    if (focus) {
        const HWND focused = GetFocus();
        if (focused != window_) previousFocus_ = focused;
        SetFocus(window_);
        return;
    }
    if (GetFocus() != window_) return;
    SetFocus(previousFocus_ && IsWindow(previousFocus_) ? previousFocus_ : parent_);
    previousFocus_ = nullptr;
}

}  // namespace framework
