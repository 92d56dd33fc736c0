#pragma once

#include "framework/graphics/EventLoop.h"
#include "framework/graphics/PlatformWindow.h"
#include "vst3/gui.h"

#include <memory>

namespace framework {

// What one platform gives an open VST3 view: the loop that calls the editor back and the window
// the editor lives in. One implementation is built per platform: Vst3ViewX11.cpp (the loop is the
// host's run loop from the frame) and Vst3ViewWin32.cpp (timers of our own, served by the host's
// message loop). Lives from attached() to removed(). [UI thread]
class Vst3ViewPlatform {
public:
    virtual ~Vst3ViewPlatform() = default;

    // The platform type the host names in attached(): the parent is a window of this kind.
    static const char* const kType;
    // The platform's part for a view in frame (which may be null); null when the host does not
    // offer what the platform needs.
    static std::unique_ptr<Vst3ViewPlatform> Open(vst3::IPlugFrame* frame);

    virtual EventLoop& Loop() = 0;
    virtual std::unique_ptr<PlatformWindow> MakeWindow() = 0;
};

}  // namespace framework
