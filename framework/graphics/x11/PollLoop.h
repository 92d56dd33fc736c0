#pragma once

#include "framework/graphics/EventLoop.h"

#include <chrono>
#include <functional>
#include <map>

namespace framework {

// An event loop of our own for hosts that offer none but call us regularly (an LV2 host's idle
// calls) and for the tools that show an editor outside a host: file descriptors are polled and
// timers are due by the clock whenever it is served. Everything runs on the one thread that
// serves it, the editor's [UI thread].
class PollLoop final : public EventLoop {
public:
    Registration WatchDescriptor(int fd, std::function<void()> action) override;
    Registration StartTimer(unsigned milliseconds, std::function<void()> action) override;
    void Stop(Registration registration) override;

    // Serves what is due without waiting: readable descriptors, then timers.
    void Dispatch() { serve(0); }
    // Serves the loop for about this long, waiting for descriptors in between.
    void Pump(int milliseconds);
    size_t Registrations() const { return watches_.size() + timers_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::function<void()> action;
    };
    struct Watch {
        int fd;
        std::function<void()> action;
    };
    void serve(int waitMilliseconds);

    Registration next_ = 1;
    std::map<Registration, Watch> watches_;
    std::map<Registration, Timer> timers_;
};

}  // namespace framework
