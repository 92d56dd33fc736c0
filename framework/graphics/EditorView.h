#pragma once

#include "framework/graphics/EventLoop.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/PlatformWindow.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace framework {

class EditorDelegate;

// What an editor view asks of the format adapter around it.
class ViewHost {
public:
    // [UI thread] Asks the host to give the view this size in physical pixels. A host that agrees
    // answers true and calls EditorView::SetHostSize, possibly within this call; when it refuses,
    // the view resizes its window itself.
    virtual bool RequestHostResize(int width, int height) = 0;

protected:
    virtual ~ViewHost() = default;
};

// The editor inside a host's window, whatever the format and the platform: it makes the
// graphics context and lays it out when it opens, keeps the window's size and the editor's scale
// in step with the host's, and runs the plug-in's idle tick while it is open. A PlatformWindow
// does the platform's part; the VST3 IPlugView and the LV2 UI are thin adapters around it.
//
// Every operation runs on the host's [UI thread]. Operations that call the plug-in may throw
// (a failing allocation, a broken control); Open then leaves nothing behind, and the adapter
// turns the exception into its format's failure.
class EditorView final : private IGraphicsPlatform {
public:
    struct Size {
        int width = 0;
        int height = 0;
    };

    // idleTick runs every kIdleTickMs while the view is open, and once when it opens.
    EditorView(EditorDelegate& delegate, std::function<void()> idleTick, ViewHost& host);
    ~EditorView() override;
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // Opens the editor in parent through window, with loop calling it back; false when it
    // cannot (the platform, or the plug-in's editor factory, refused).
    bool Open(void* parent, std::unique_ptr<PlatformWindow> window, EventLoop& loop);
    void Close();
    bool IsOpen() const { return graphics_ != nullptr; }

    // The size to give the host: the window's, or the size the editor would open at. Remembered,
    // so that an editor that opens at another size (the screen's scale) tells the host.
    Size ReportSize();
    // The host gave the view this size (physical pixels, positive).
    void SetHostSize(int width, int height);
    // Adjusts a size the host proposes to one the editor takes.
    void ConstrainSize(int& width, int& height);
    // The host sizes the editor by resizing its parent window, and may keep it larger than the
    // editor asked for (LV2 hosts): the view covers the parent, both ways, with the editor scaled
    // to fit. Set before Open.
    void FollowParentSize() { followsParent_ = true; }
    // The host's scale for the editor (its content scale factor or scale option), positive.
    void SetContentScale(float factor);

    // Input the host delivers instead of the window: a key (true when the editor used it), and a
    // wheel turn at the pointer's last position.
    bool OnHostKey(const IKeyPress& key);
    void OnHostWheel(float distance);

    // The open editor's graphics context and window handle (nullptr and 0 while closed).
    IGraphics* GetGraphics() const { return graphics_.get(); }
    uintptr_t NativeWindow() const { return window_ ? window_->NativeHandle() : 0; }

private:
    // IGraphicsPlatform: what the graphics context asks of its window.
    void RequestResize(int physicalWidth, int physicalHeight) override;
    void ShowCursor(ECursor cursor) override;
    void SetKeyboardFocus(bool focus) override;

    EditorDelegate& delegate_;
    std::function<void()> idleTick_;
    ViewHost& host_;
    float contentScale_ = 0.f;  // 0: the host never set one
    Size reported_;             // what ReportSize last gave the host
    bool followsParent_ = false;

    std::unique_ptr<IGraphics> graphics_;
    std::unique_ptr<PlatformWindow> window_;
    EventLoop* loop_ = nullptr;
    EventLoop::Registration idleTimer_ = 0;
};

}  // namespace framework
