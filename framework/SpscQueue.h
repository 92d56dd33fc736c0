#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace framework {

// A bounded lock-free queue for exactly one producer thread and one consumer thread.
// push never blocks or allocates: when the queue is full the new element is refused.
template <class T, size_t Capacity>
class SpscQueue {
public:
    // [producer thread]
    bool push(const T& value) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[tail % Capacity] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // [consumer thread]
    bool pop(T& value) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        value = slots_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // [any thread] A snapshot; exact only when neither side is running.
    size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }

private:
    std::array<T, Capacity> slots_{};
    // Free-running counters: their difference is the fill level, unaffected by wrap-around.
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace framework
