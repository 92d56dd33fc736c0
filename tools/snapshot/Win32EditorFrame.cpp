#include "tools/snapshot/Win32EditorFrame.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace editorhost {

Win32EditorFrame::Win32EditorFrame(int width, int height) {
    // A static control is a window class every process has; the host's window needs no behaviour
    // of its own.
    window_ = CreateWindowExW(0, L"STATIC", L"Orvalline", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, width, height,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window_) return;
    setClientSize(width, height);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

Win32EditorFrame::~Win32EditorFrame() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

vst3::tresult Win32EditorFrame::queryInterface(const vst3::TUID interfaceId, void** object) {
    if (!object) return vst3::kInvalidArgument;
    if (vst3::FUnknown::iid.matches(interfaceId) || vst3::IPlugFrame::iid.matches(interfaceId)) {
        *object = static_cast<vst3::IPlugFrame*>(this);
        addRef();
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

vst3::tresult Win32EditorFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) {
    if (!view || !newSize) return vst3::kInvalidArgument;
    resizeRequests.push_back(*newSize);
    setClientSize(newSize->getWidth(), newSize->getHeight());
    vst3::ViewRect rect = *newSize;
    return view->onSize(&rect);
}

HWND Win32EditorFrame::editorWindow() const { return window_ ? GetWindow(window_, GW_CHILD) : nullptr; }

void Win32EditorFrame::pump(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

framework::PixelBuffer Win32EditorFrame::capture() const {
    framework::PixelBuffer picture;
    const HWND editor = editorWindow();
    RECT client{};
    if (!editor || !GetClientRect(editor, &client) || client.right <= 0 || client.bottom <= 0) return picture;
    const int width = client.right;
    const int height = client.bottom;
    // A top-down 32-bit DIB holds its rows as the buffer does: xRGB, first row first.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The window draws itself into our bitmap, whole, whether or not the screen shows all of it
    // (the screen may be smaller than the window, or absent).
    HDC screenContext = GetDC(nullptr);
    HDC memoryContext = CreateCompatibleDC(screenContext);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screenContext, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memoryContext && bitmap && bits) {
        HGDIOBJ previous = SelectObject(memoryContext, bitmap);
        SendMessageW(editor, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memoryContext), PRF_CLIENT);
        GdiFlush();
        picture.Resize(width, height);
        const auto* rows = static_cast<const uint32_t*>(bits);
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = rows[i] & 0xFFFFFFu;
        SelectObject(memoryContext, previous);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memoryContext) DeleteDC(memoryContext);
    ReleaseDC(nullptr, screenContext);
    return picture;
}

void Win32EditorFrame::setClientSize(int width, int height) {
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

}  // namespace editorhost
