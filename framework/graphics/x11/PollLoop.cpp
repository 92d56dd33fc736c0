/*
 * Serves the poll loop's registrations on one thread. WatchDescriptor and StartTimer store actions
 * in two maps under ids from one counter, and Stop erases an id from both. Each serve polls the
 * watched descriptors, calls the actions of readable ones, then calls each timer whose due time
 * has passed. Pump repeats serve until its span ends.
 */
#include "framework/graphics/x11/PollLoop.h"

#include "framework/Guarded.h"

#include <poll.h>

#include <vector>

namespace framework {

EventLoop::Registration PollLoop::WatchDescriptor(int fd, std::function<void()> action) {
    // Ids start at 1 and come from the counter timers share, so Stop can erase an id from both
    // maps without knowing its kind.
    const Registration registration = next_++;
    watches_[registration] = {fd, std::move(action)};
    return registration;
}

EventLoop::Registration PollLoop::StartTimer(unsigned milliseconds, std::function<void()> action) {
    const Registration registration = next_++;
    const std::chrono::milliseconds interval(milliseconds);
    timers_[registration] = {interval, Clock::now() + interval, std::move(action)};
    return registration;
}

void PollLoop::Stop(Registration registration) {
    watches_.erase(registration);
    timers_.erase(registration);
}

void PollLoop::Pump(int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Each serve waits at most 2 ms, so Pump can run past its span by about one serve's work. With
    // no watches, poll only sleeps.
    while (Clock::now() < end)
        serve(2);
}

void PollLoop::serve(int waitMilliseconds) {
    // An action may stop any registration, its own included, so each is looked up again before
    // it is called, and the action runs from a copy. A tick that throws is dropped; the next one
    // runs as usual.
    std::vector<pollfd> descriptors;
    std::vector<Registration> polled;
    for (const auto& [registration, watch] : watches_) {
        descriptors.push_back({watch.fd, POLLIN, 0});
        polled.push_back(registration);
    }
    if (poll(descriptors.data(), descriptors.size(), waitMilliseconds) > 0) {
        for (size_t i = 0; i < polled.size(); ++i) {
            const auto found = watches_.find(polled[i]);
            if ((descriptors[i].revents & POLLIN) && found != watches_.end()) {
                guarded([&] {
                    const std::function<void()> action = found->second.action;
                    action();
                });
            }
        }
    }
    const auto now = Clock::now();
    std::vector<Registration> due;
    for (const auto& [registration, timer] : timers_)
        if (now >= timer.due) due.push_back(registration);
    for (const Registration registration : due) {
        const auto found = timers_.find(registration);
        if (found == timers_.end()) continue;
        // The next due time counts from this serve's now, not the old due time: a timer served
        // late shifts its later ticks instead of firing several in a row.
        found->second.due = now + found->second.interval;
        guarded([&] {
            const std::function<void()> action = found->second.action;
            action();
        });
    }
}

}  // namespace framework
