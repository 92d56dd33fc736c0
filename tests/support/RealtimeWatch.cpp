#include "tests/support/RealtimeWatch.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace {

std::atomic<bool> armed{false};
std::atomic<pthread_t> watchedThread{};
std::atomic<int> allocationCount{0};
std::atomic<int> lockCount{0};

using LockFunction = int (*)(pthread_mutex_t*);
LockFunction realLock() {
    static const auto function = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return function;
}

bool watching() {
    return armed.load(std::memory_order_relaxed) &&
           pthread_equal(pthread_self(), watchedThread.load(std::memory_order_relaxed));
}

// nullptr when the memory is not there; the throwing forms turn that into std::bad_alloc.
void* allocate(std::size_t size, std::size_t alignment) noexcept {
    if (watching()) allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* p = allocate(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every replaceable allocation function: plain, array, over-aligned and nothrow.
void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}

// malloc and aligned_alloc memory alike goes back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (watching()) lockCount.fetch_add(1, std::memory_order_relaxed);
    return realLock()(mutex);
}

namespace testsupport {

RealtimeWatch::RealtimeWatch() {
    realLock();  // looked up now, so that the lookup is not counted
    allocationCount = 0;
    lockCount = 0;
    watchedThread = pthread_self();
    armed = true;
}

RealtimeWatch::~RealtimeWatch() { stop(); }

void RealtimeWatch::stop() {
    if (!running_) return;
    armed = false;
    running_ = false;
    allocations_ = allocationCount.load();
    locks_ = lockCount.load();
}

int RealtimeWatch::allocations() const { return running_ ? allocationCount.load() : allocations_; }
int RealtimeWatch::locks() const { return running_ ? lockCount.load() : locks_; }

}  // namespace testsupport
