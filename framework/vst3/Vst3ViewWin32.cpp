// The VST3 view's platform on Windows: a child window in the host's HWND, with timers of our own
// that the host's message loop serves (Windows hosts offer no run loop).
#include "framework/graphics/win32/Win32Window.h"
#include "framework/vst3/Vst3ViewPlatform.h"

namespace framework {

namespace {

class Win32ViewPlatform final : public Vst3ViewPlatform {
public:
    EventLoop& Loop() override { return loop_; }
    std::unique_ptr<PlatformWindow> MakeWindow() override { return std::make_unique<Win32Window>(loop_); }

private:
    Win32TimerLoop loop_;
};

}  // namespace

const char* const Vst3ViewPlatform::kType = vst3::kPlatformTypeHWND;

// Nothing is needed from the frame: it is only asked to resize the view.
std::unique_ptr<Vst3ViewPlatform> Vst3ViewPlatform::Open(vst3::IPlugFrame* /*frame*/) {
    return std::make_unique<Win32ViewPlatform>();
}

}  // namespace framework
