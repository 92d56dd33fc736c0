#pragma once

#include "framework/graphics/x11/PollLoop.h"
#include "vst3/gui.h"

#include <map>
#include <vector>

namespace editorhost {

// The host side of an open VST3 editor: the frame around the view and its run loop, which is the
// same PollLoop that the LV2 UI serves from its host's idle calls, pumped by the caller.
// Like real hosts, a resize request is answered with onSize on the view in the same call.
// Everything runs on the one thread that pumps it, the [UI thread] of the view.
class EditorFrame final : public vst3::IPlugFrame, public vst3::Linux::IRunLoop {
public:
    // Without offersRunLoop it poses as a host whose frame has no run loop.
    explicit EditorFrame(bool offersRunLoop = true) : offersRunLoop_(offersRunLoop) {}
    virtual ~EditorFrame() = default;

    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    vst3::uint32 addRef() override { return ++refCount; }
    vst3::uint32 release() override { return --refCount; }

    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

    vst3::tresult registerEventHandler(vst3::Linux::IEventHandler* handler, vst3::Linux::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) override;

    // Runs the loop for about this long: file descriptors as they become readable, timers when due.
    void pump(int milliseconds) { loop_.Pump(milliseconds); }
    size_t registrations() const { return loop_.Registrations(); }
    // Calls each registered handler once, as the loop does when a descriptor is readable or a
    // timer due, with nothing of the frame's own in between: the view's calls alone, for tests
    // that fail the view's allocations.
    void callHandlers();

    int refCount = 1;
    std::vector<vst3::ViewRect> resizeRequests;

private:
    bool offersRunLoop_;
    framework::PollLoop loop_;
    struct Watch {
        vst3::Linux::FileDescriptor fd;
        framework::EventLoop::Registration registration;
    };
    std::map<vst3::Linux::IEventHandler*, Watch> handlers_;
    std::map<vst3::Linux::ITimerHandler*, framework::EventLoop::Registration> timers_;
};

}  // namespace editorhost
