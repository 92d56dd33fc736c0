#pragma once

#include "framework/graphics/IGraphicsStructs.h"

#include <cstdint>
#include <functional>

namespace framework {

class IGraphics;

// The editor's child window inside the host's, on one platform (X11, Win32): it shows the
// editor's pixels, turns the platform's input into the editor's mouse and keyboard events,
// paces the frames, and knows the display's scale. It knows no plug-in format: EditorView drives
// it, and each format's view adapter drives EditorView. A new platform implements this interface
// and nothing else of the editor. Every operation runs on the host's [UI thread].
class PlatformWindow {
public:
    struct Point {
        float x = 0.f;
        float y = 0.f;
    };

    virtual ~PlatformWindow() = default;

    // Connects to the display; false when the editor cannot be shown there.
    virtual bool Connect() = 0;
    // The display's scale (dots per inch / 96, 1 when it cannot tell), once connected.
    virtual float ScreenScale() const = 0;
    // Creates the window inside parent (the platform's handle of the host's window) at the
    // editor's physical size, delivers its input to graphics and paints graphics at its frame
    // rate until Close; false when it cannot.
    virtual bool Open(void* parent, IGraphics& graphics) = 0;
    // Destroys the window and disconnects; harmless when not open or not connected.
    virtual void Close() = 0;

    // The window's platform handle (an X window ID, an HWND), 0 when not open.
    virtual uintptr_t NativeHandle() const = 0;
    // The window's size in physical pixels; SetSize gives it a new one. Where the window is
    // larger than the editor at its scale, it shows the editor's background colour.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetSize(int width, int height) = 0;
    // The editor's size changed within an unchanged window: the parts outside it are repainted.
    virtual void UpdateMargins() = 0;
    // With followParent, the window follows sizes others give it: the host resizing it directly
    // or resizing its parent window, which the window then covers. handler receives the new size
    // (physical pixels) and gives it to the window through SetSize. Set after Open.
    virtual void SetResizeHandler(std::function<void(int width, int height)> handler, bool followParent) = 0;
    // Draws what is dirty and shows it now.
    virtual void Paint() = 0;

    virtual void ShowCursor(ECursor cursor) = 0;
    // A text field opened or closed: take the keyboard focus, or give it back.
    virtual void SetKeyboardFocus(bool focus) = 0;
    // Where the pointer was last seen in the window, in base pixels (the host's wheel events
    // come without a position).
    virtual Point LastPointer() const = 0;
};

}  // namespace framework
