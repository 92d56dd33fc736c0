#pragma once

#include "framework/graphics/Canvas.h"
#include "vst3/gui.h"

#include <memory>

namespace editorhost {

// A host's window on this platform, for the tools that open an editor as a host does: the parent
// a view is attached in, the frame around the view with its loop, and what the editor's window
// shows. On Linux an X window (in an Xvfb of its own where DISPLAY is unset) with EditorFrame's
// run loop; on Windows a top-level window served by the thread's message loop. Everything runs on
// the thread that created it, the view's [UI thread].
class HostWindow {
public:
    // The platform type a view is attached with ("X11EmbedWindowID", "HWND").
    static const char* const kPlatformType;

    // A window whose client area is this size (physical pixels), shown. Throws std::runtime_error
    // when there is no display to show it on.
    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The parent handed to attached().
    void* parent() const;
    vst3::IPlugFrame& frame();
    // Serves the loop for about this long.
    void pump(int milliseconds);
    // What the editor's window (the parent's one child) shows, as xRGB pixels; empty when no
    // editor window is open.
    framework::PixelBuffer capture() const;

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

}  // namespace editorhost
