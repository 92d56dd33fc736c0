#pragma once

#include "platform/Http.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace updates {
class UpdateCheck;
}

namespace core {

// The instance's background thread for the update check. After a random start-up delay it runs
// a pass at once and then whenever the interval has passed, waking every poll period to notice
// a stop request.
//
// Stopping raises the pass's stop signal, which ends a request in flight within milliseconds, and
// waits a short grace period for the thread. A thread still inside a call that cannot be
// interrupted (the desktop's proxy lookup, say) is detached instead: it holds its own references to
// everything it touches, returns from that call into code that ends it without any further effect,
// and the module it runs in stays loaded for the life of the process (linked "nodelete").
class UpdateWorker {
public:
    struct Timing {
        std::chrono::milliseconds startDelay{4000};
        std::chrono::milliseconds startJitter{6000};  // uniform 0..jitter inclusive, added to the delay
        std::chrono::milliseconds interval{600000};
        std::chrono::milliseconds pollPeriod{5000};
    };
    // One update pass; it ends early once stop is raised.
    using Pass = std::function<void(const platform::StopSignal& stop)>;

    // How long stop() waits for the thread before leaving it to end on its own.
    static constexpr std::chrono::milliseconds kStopGrace{50};

    UpdateWorker() = default;
    ~UpdateWorker() { stop(); }
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // [UI thread] Starts the thread; pass runs on it. An exception from pass ends that pass only.
    void start(Pass pass, Timing timing);
    // [any thread but the worker's] Asks the thread to stop and returns within the grace period
    // (plus the joining of an ended thread). True when the thread has ended, false when it was left
    // to end on its own; true also when it never started.
    bool stop(std::chrono::milliseconds grace = kStopGrace);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;  // stop requested, or the thread finished
        bool stopRequested = false;
        bool finished = false;
        platform::StopSignal signal;
    };
    static void run(const std::shared_ptr<Shared>& shared, const Pass& pass, Timing timing);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The process's one update check and its one worker, shared by every instance that takes part:
// however many instances a host opens, one thread wakes every poll period and one pass checks and
// refreshes. The first member makes the check and starts the worker (its start-up delay counts from
// then); the last one to leave stops it as UpdateWorker::stop does. A member that joins later shares
// the check the first one made, data folder and feed address included. [UI thread]
class SharedUpdateCheck {
public:
    using MakeCheck = std::function<std::shared_ptr<updates::UpdateCheck>()>;

    explicit SharedUpdateCheck(const MakeCheck& makeCheck, UpdateWorker::Timing timing = {});
    ~SharedUpdateCheck();
    SharedUpdateCheck(const SharedUpdateCheck&) = delete;
    SharedUpdateCheck& operator=(const SharedUpdateCheck&) = delete;

    const std::shared_ptr<updates::UpdateCheck>& check() const { return check_; }

private:
    std::shared_ptr<updates::UpdateCheck> check_;
};

}  // namespace core
