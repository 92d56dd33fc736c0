#pragma once

#include "vst3/gui.h"

#include <chrono>
#include <map>
#include <vector>

namespace editorhost {

// The host side of an open editor: the frame around the view and a run loop that the caller pumps.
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
    void pump(int milliseconds);
    size_t registrations() const { return handlers_.size() + timers_.size(); }

    int refCount = 1;
    std::vector<vst3::ViewRect> resizeRequests;

private:
    struct Timer {
        vst3::Linux::TimerInterval interval;
        std::chrono::steady_clock::time_point due;
    };
    bool offersRunLoop_;
    std::map<vst3::Linux::IEventHandler*, int> handlers_;
    std::map<vst3::Linux::ITimerHandler*, Timer> timers_;
};

}  // namespace editorhost
