#pragma once

// Proof that a code path is fit for the audio thread: counts the heap allocations (every
// replaceable form of operator new, over-aligned and nothrow included) and the mutex locks made by
// the thread that creates the watch, until stop() or the watch's end. Other threads go uncounted,
// so an instance's own workers may allocate and lock meanwhile. One watch at a time.
//
// Linking orvalline_realtime_watch replaces the program's global operator new and delete and its
// pthread_mutex_lock.

namespace testsupport {

class RealtimeWatch {
public:
    RealtimeWatch();
    ~RealtimeWatch();
    RealtimeWatch(const RealtimeWatch&) = delete;
    RealtimeWatch& operator=(const RealtimeWatch&) = delete;

    // Ends the count; the figures below stay as they were at that moment.
    void stop();

    int allocations() const;
    int locks() const;

private:
    bool running_ = true;
    int allocations_ = 0;
    int locks_ = 0;
};

// Memory running out at a chosen moment: the nth heap allocation (from 1) that the creating thread
// makes from now on fails, the throwing forms of operator new with std::bad_alloc and the nothrow
// forms with nullptr; every other allocation succeeds. Other threads are untouched. One at a time;
// it lives in orvalline_realtime_watch, beside the replaced operator new.
class AllocationFailure {
public:
    explicit AllocationFailure(int nth);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Whether the nth allocation came, and so failed.
    bool happened() const;
};

}  // namespace testsupport
