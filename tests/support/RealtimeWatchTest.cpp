#include "tests/support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

using testsupport::RealtimeWatch;

constexpr std::align_val_t kWide{64};

// The allocation functions are called directly: a new-expression whose result is only deleted
// again may be dropped by the compiler.
struct AllocationForm {
    const char* name;
    std::function<void()> allocateAndFree;
};

const AllocationForm kForms[] = {
    {"plain", [] { ::operator delete(::operator new(8)); }},
    {"array", [] { ::operator delete[](::operator new[](8)); }},
    {"over-aligned", [] { ::operator delete(::operator new(8, kWide), kWide); }},
    {"over-aligned array", [] { ::operator delete[](::operator new[](8, kWide), kWide); }},
    {"nothrow", [] { ::operator delete(::operator new(8, std::nothrow)); }},
    {"nothrow array", [] { ::operator delete[](::operator new[](8, std::nothrow)); }},
    {"over-aligned nothrow", [] { ::operator delete(::operator new(8, kWide, std::nothrow), kWide); }},
    {"over-aligned nothrow array", [] { ::operator delete[](::operator new[](8, kWide, std::nothrow), kWide); }},
};

TEST(RealtimeWatch, CountsEveryFormOfNewOnce) {
    for (const AllocationForm& form : kForms) {
        RealtimeWatch watch;
        form.allocateAndFree();
        watch.stop();
        EXPECT_EQ(watch.allocations(), 1) << form.name;
        EXPECT_EQ(watch.locks(), 0) << form.name;
    }
}

// What a container of an over-aligned type does on the audio thread.
TEST(RealtimeWatch, SeesAnOverAlignedContainer) {
    struct alignas(64) Lane {
        double samples[8];
    };
    RealtimeWatch watch;
    std::vector<Lane> lanes(4);
    watch.stop();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lanes.data()) % 64, 0u);
    EXPECT_EQ(watch.allocations(), 1);
}

TEST(RealtimeWatch, CountsTheWatchedThreadOnly) {
    std::mutex mutex;
    // Started before the watch: starting a thread allocates on the thread that starts it.
    std::atomic<bool> go{false}, done{false};
    std::thread other([&] {
        while (!go)
            std::this_thread::yield();
        {
            const std::lock_guard lock(mutex);
            ::operator delete(::operator new(8));
        }
        done = true;
    });
    RealtimeWatch watch;
    go = true;
    while (!done)
        std::this_thread::yield();
    EXPECT_EQ(watch.allocations(), 0) << "another thread's allocation was counted";
    EXPECT_EQ(watch.locks(), 0) << "another thread's lock was counted";
    { const std::lock_guard lock(mutex); }
    watch.stop();
    other.join();
    EXPECT_EQ(watch.locks(), 1);
}

TEST(RealtimeWatch, FiguresStayAsTheyWereWhenStopped) {
    RealtimeWatch watch;
    ::operator delete(::operator new(8));
    watch.stop();
    ::operator delete(::operator new(8));
    EXPECT_EQ(watch.allocations(), 1);
}

}  // namespace

TEST(AllocationFailure, FailsOnlyTheNthAllocationOfItsOwnThread) {
    {
        std::atomic<bool> go{false};
        bool otherFailed = true;
        std::thread other([&] {
            while (!go)
                std::this_thread::yield();
            void* p = ::operator new(8, std::nothrow);
            otherFailed = p == nullptr;
            ::operator delete(p);
        });
        testsupport::AllocationFailure failure(2);
        go = true;
        other.join();
        EXPECT_FALSE(otherFailed) << "another thread's allocations are untouched";
        EXPECT_FALSE(failure.happened());
        void* first = ::operator new(8, std::nothrow);
        EXPECT_NE(first, nullptr);
        ::operator delete(first);
        EXPECT_EQ(::operator new(8, std::nothrow), nullptr);
        EXPECT_TRUE(failure.happened());
        ::operator delete(::operator new(8));  // only the one fails
    }
    testsupport::AllocationFailure failure(1);
    EXPECT_THROW(::operator delete[](::operator new[](8, kWide), kWide), std::bad_alloc);
    EXPECT_TRUE(failure.happened());
}
