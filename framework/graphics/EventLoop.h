#pragma once

#include <functional>

namespace framework {

// The period of the plug-in's idle tick, whichever loop drives it.
inline constexpr unsigned kIdleTickMs = 20;

// The loop that calls an open editor back on the host's [UI thread]: timers and, on platforms
// that have them, file descriptors that became readable (the X connection's). A format's view
// adapter makes it of what its host offers (VST3: the frame's run loop; LV2: a PollLoop served
// by the host's idle calls). The loop calls an action until it is stopped; an action that throws
// is dropped for that turn, and no exception reaches the host.
class EventLoop {
public:
    // 0 when the host refused the registration.
    using Registration = unsigned;

    virtual Registration WatchDescriptor(int fd, std::function<void()> action) = 0;
    virtual Registration StartTimer(unsigned milliseconds, std::function<void()> action) = 0;
    // The action is never called again; hosts may still hold what the registration gave them.
    virtual void Stop(Registration registration) = 0;

protected:
    virtual ~EventLoop() = default;
};

}  // namespace framework
