#pragma once

#include "framework/graphics/EditorView.h"
#include "vst3/gui.h"

#include <atomic>
#include <functional>
#include <memory>

namespace framework {

class EditorDelegate;
class Vst3ViewPlatform;

// The editor as a VST3 plug-in view: a thin adapter that maps IPlugView onto the editor view over
// the platform's window (Vst3ViewPlatform): an X11 window served by the host's run loop from the
// IPlugFrame on Linux ("X11EmbedWindowID"), a Win32 child window with timers of its own on
// Windows ("HWND").
//
// Every call runs on the host's [UI thread]. No exception crosses the binary interface: the host
// gets a failure result. Survives hosts that destroy the parent window before removed() and hosts
// that call setFrame(nullptr) before removed().
class Vst3PlugView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport, private ViewHost {
public:
    // idleTick runs every 20 ms while the view is attached, and once when it opens.
    Vst3PlugView(EditorDelegate& delegate, std::function<void()> idleTick);
    virtual ~Vst3PlugView();
    Vst3PlugView(const Vst3PlugView&) = delete;
    Vst3PlugView& operator=(const Vst3PlugView&) = delete;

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

    // The open editor's graphics context (nullptr while not attached).
    IGraphics* GetGraphics() const { return view_.GetGraphics(); }

private:
    bool RequestHostResize(int width, int height) override;
    vst3::tresult attach(void* parent, vst3::FIDString type);
    void detach();

    std::atomic<vst3::uint32> refCount_{1};
    vst3::IPlugFrame* frame_ = nullptr;
    // The platform's loop and window maker, taken when the view opens: some hosts drop the frame
    // before removed().
    std::unique_ptr<Vst3ViewPlatform> platform_;
    EditorView view_;
};

}  // namespace framework
