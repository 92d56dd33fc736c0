#include "core/UpdateWorker.h"

#include "updates/UpdateCheck.h"

#include <random>

namespace core {

namespace {

// Waits up to duration; true when stopped meanwhile.
template <typename Shared>
bool waitForStop(Shared& shared, std::chrono::milliseconds duration) {
    std::unique_lock lock(shared.mutex);
    return shared.wake.wait_for(lock, duration, [&] { return shared.stopRequested; });
}

}  // namespace

void UpdateWorker::start(Pass pass, Timing timing) {
    shared_ = std::make_shared<Shared>();
    // The thread owns copies of the shared state and the pass, so it may outlive this object.
    thread_ = std::thread([shared = shared_, pass = std::move(pass), timing] {
        run(shared, pass, timing);
        const std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->wake.notify_all();
    });
}

bool UpdateWorker::stop(std::chrono::milliseconds grace) {
    if (!thread_.joinable()) return true;
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopRequested = true;
        shared_->signal.raise();
        shared_->wake.notify_all();
        finished = shared_->wake.wait_for(lock, grace, [this] { return shared_->finished; });
    }
    if (finished)
        thread_.join();
    else
        thread_.detach();
    return finished;
}

void UpdateWorker::run(const std::shared_ptr<Shared>& shared, const Pass& pass, Timing timing) {
    std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<long long> jitter(0, timing.startJitter.count());
    if (waitForStop(*shared, timing.startDelay + std::chrono::milliseconds(jitter(generator)))) return;

    using Clock = std::chrono::steady_clock;
    // As if the last pass were an hour ago, so the first one runs at once.
    Clock::time_point lastPass = Clock::now() - std::chrono::seconds(3600);
    for (;;) {
        if (Clock::now() - lastPass >= timing.interval) {
            try {
                pass(shared->signal);
            } catch (...) {
                // A failed pass is skipped; the next one comes at the usual time.
            }
            lastPass = Clock::now();
        }
        if (waitForStop(*shared, timing.pollPeriod)) return;
    }
}

namespace {

// What the members of the process share, guarded by its mutex.
struct ProcessUpdates {
    std::mutex mutex;
    int members = 0;
    std::shared_ptr<updates::UpdateCheck> check;
    UpdateWorker worker;
};

// Never destroyed: a host that exits with instances still open must not have the worker stopped
// under it by the exit's destructors.
ProcessUpdates& processUpdates() {
    static auto* shared = new ProcessUpdates;
    return *shared;
}

}  // namespace

SharedUpdateCheck::SharedUpdateCheck(const MakeCheck& makeCheck, UpdateWorker::Timing timing) {
    ProcessUpdates& shared = processUpdates();
    const std::lock_guard lock(shared.mutex);
    if (shared.members == 0) {
        shared.check = makeCheck();
        shared.worker.start(
            [check = shared.check](const platform::StopSignal& stop) {
                check->checkIfDue(&stop);
                check->refresh();
            },
            timing);
    }
    ++shared.members;
    check_ = shared.check;
}

SharedUpdateCheck::~SharedUpdateCheck() {
    ProcessUpdates& shared = processUpdates();
    const std::lock_guard lock(shared.mutex);
    if (--shared.members > 0) return;
    shared.worker.stop();
    shared.check.reset();
}

}  // namespace core
