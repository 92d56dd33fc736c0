#pragma once

#include "framework/graphics/Canvas.h"
#include "vst3/gui.h"

#include <vector>

typedef struct HWND__* HWND;

namespace editorhost {

// The host side of an open VST3 editor on Windows: a top-level window of ours standing in for the
// host's, the frame around the view, and the thread's message loop, pumped by the caller. Like
// real hosts, a resize request resizes the host's window and is answered with onSize on the view
// in the same call. Everything runs on the thread that created it, the [UI thread] of the view.
class Win32EditorFrame final : public vst3::IPlugFrame {
public:
    // The host's window with a client area of this size (physical pixels), shown.
    Win32EditorFrame(int width, int height);
    virtual ~Win32EditorFrame();
    Win32EditorFrame(const Win32EditorFrame&) = delete;
    Win32EditorFrame& operator=(const Win32EditorFrame&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override { return static_cast<vst3::uint32>(++refCount); }
    vst3::uint32 release() override { return static_cast<vst3::uint32>(--refCount); }

    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

    // The host's window, the parent handed to attached(); null when it could not be created.
    HWND window() const { return window_; }
    // The editor's window (the host window's child), null while none is open.
    HWND editorWindow() const;
    // Serves the thread's messages for about this long.
    void pump(int milliseconds);
    // The editor window's picture, drawn by the window itself (WM_PRINTCLIENT), as xRGB pixels;
    // empty when no editor window is open.
    framework::PixelBuffer capture() const;

    int refCount = 1;
    std::vector<vst3::ViewRect> resizeRequests;

private:
    void setClientSize(int width, int height);

    HWND window_ = nullptr;
};

}  // namespace editorhost
