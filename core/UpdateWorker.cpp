#include "core/UpdateWorker.h"

#include <random>

void UpdateWorker::start(std::function<void()> pass, Timing timing) {
    stopRequested_ = false;
    thread_ = std::thread(&UpdateWorker::run, this, std::move(pass), timing);
}

void UpdateWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool UpdateWorker::waitForStop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, duration, [this] { return stopRequested_; });
}

void UpdateWorker::run(std::function<void()> pass, Timing timing) {
    std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<long long> jitter(0, timing.startJitter.count());
    if (waitForStop(timing.startDelay + std::chrono::milliseconds(jitter(generator))))
        return;

    using Clock = std::chrono::steady_clock;
    // As if the last pass were an hour ago, so the first one runs at once.
    Clock::time_point lastPass = Clock::now() - std::chrono::seconds(3600);
    for (;;) {
        if (Clock::now() - lastPass >= timing.interval) {
            pass();
            lastPass = Clock::now();
        }
        if (waitForStop(timing.pollPeriod))
            return;
    }
}
