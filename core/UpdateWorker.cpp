#include "core/UpdateWorker.h"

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

}  // namespace core
