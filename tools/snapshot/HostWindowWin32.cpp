#include "tools/snapshot/HostWindow.h"
#include "tools/snapshot/Win32EditorFrame.h"

#include <windows.h>

#include <stdexcept>

namespace editorhost {

struct HostWindow::Platform {
    Platform(int width, int height) : frame(width, height) {}
    Win32EditorFrame frame;
};

const char* const HostWindow::kPlatformType = vst3::kPlatformTypeHWND;

HostWindow::HostWindow(int width, int height) : platform_(std::make_unique<Platform>(width, height)) {
    const HWND window = platform_->frame.window();
    if (!window) throw std::runtime_error("cannot create a window (is there a display?)");
    // A pointer over the editor would show the control under it as hovered: it goes to the
    // screen's far corner, outside the window where the screen is large enough.
    RECT bounds{};
    POINT pointer{};
    if (GetWindowRect(window, &bounds) && GetCursorPos(&pointer) && PtInRect(&bounds, pointer))
        SetCursorPos(GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1, GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1);
}

HostWindow::~HostWindow() = default;

void* HostWindow::parent() const { return platform_->frame.window(); }

vst3::IPlugFrame& HostWindow::frame() { return platform_->frame; }

void HostWindow::pump(int milliseconds) { platform_->frame.pump(milliseconds); }

framework::PixelBuffer HostWindow::capture() const { return platform_->frame.capture(); }

}  // namespace editorhost
