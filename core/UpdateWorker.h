#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The instance's background thread for the update check. After a random start-up delay it runs
// a pass at once and then whenever the interval has passed, waking every poll period to notice
// a stop request; stop() returns promptly whatever the thread is waiting for.
class UpdateWorker {
public:
    struct Timing {
        std::chrono::milliseconds startDelay{4000};
        std::chrono::milliseconds startJitter{6000};  // uniform 0..jitter inclusive, added to the delay
        std::chrono::milliseconds interval{600000};
        std::chrono::milliseconds pollPeriod{5000};
    };

    UpdateWorker() = default;
    ~UpdateWorker() { stop(); }
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // [UI thread] Starts the thread; pass runs on it.
    void start(std::function<void()> pass, Timing timing);
    // [any thread but the worker's] Sets the stop flag, wakes the thread and joins it.
    void stop();

private:
    void run(std::function<void()> pass, Timing timing);
    // Waits up to duration; true when stopped meanwhile.
    bool waitForStop(std::chrono::milliseconds duration);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::thread thread_;
};
