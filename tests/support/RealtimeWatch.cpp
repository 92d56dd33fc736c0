#include "tests/support/RealtimeWatch.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <malloc.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

std::atomic<bool> armed{false};
// The calling thread, asked of the system directly: the threads library may itself lock (and so
// come back here) the first time a thread asks it who it is.
#ifdef _WIN32
using ThreadId = DWORD;
ThreadId currentThread() { return ::GetCurrentThreadId(); }
#else
using ThreadId = pthread_t;
ThreadId currentThread() { return ::pthread_self(); }
#endif

std::atomic<ThreadId> watchedThread{};
std::atomic<int> allocationCount{0};
std::atomic<int> lockCount{0};

std::atomic<ThreadId> failingThread{};
std::atomic<int> allocationsBeforeFailure{0};  // 0: none is to fail
std::atomic<bool> allocationFailed{false};

// Counts the failing thread's allocations down to the one that is to fail.
bool failsNow() {
    if (allocationsBeforeFailure.load(std::memory_order_relaxed) == 0 ||
        failingThread.load(std::memory_order_relaxed) != currentThread())
        return false;
    if (allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
    allocationFailed = true;
    return true;
}

#ifdef _WIN32
// The static link names the real function __real_pthread_mutex_lock (-Wl,--wrap); every call in
// the program, the C++ runtime's included, reaches __wrap_pthread_mutex_lock below instead.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int lockForReal(pthread_mutex_t* mutex) { return __real_pthread_mutex_lock(mutex); }
void* allocateAligned(std::size_t size, std::size_t alignment) { return _aligned_malloc(size, alignment); }
void freeAligned(void* p) { _aligned_free(p); }
#else
using LockFunction = int (*)(pthread_mutex_t*);
LockFunction realLock() {
    static const auto function = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return function;
}
int lockForReal(pthread_mutex_t* mutex) { return realLock()(mutex); }
// aligned_alloc wants a size that is a multiple of the alignment; its memory goes back through free.
void* allocateAligned(std::size_t size, std::size_t alignment) {
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void freeAligned(void* p) { std::free(p); }
#endif

bool watching() {
    // pthread_t is compared as a value: it is an integer on both systems we build for.
    return armed.load(std::memory_order_relaxed) && watchedThread.load(std::memory_order_relaxed) == currentThread();
}

// nullptr when the memory is not there; the throwing forms turn that into std::bad_alloc.
void* allocate(std::size_t size, std::size_t alignment) noexcept {
    if (watching()) allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (failsNow()) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    return allocateAligned(size, alignment);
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

// Over-aligned memory comes back through the forms with an alignment, the rest through the others.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }

#ifdef _WIN32
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
#else
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
#endif
    if (watching()) lockCount.fetch_add(1, std::memory_order_relaxed);
    return lockForReal(mutex);
}

namespace testsupport {

RealtimeWatch::RealtimeWatch() {
#ifndef _WIN32
    realLock();  // looked up now, so that the lookup is not counted
#endif
    allocationCount = 0;
    lockCount = 0;
    watchedThread = currentThread();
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

AllocationFailure::AllocationFailure(int nth) {
    allocationFailed = false;
    failingThread = currentThread();
    allocationsBeforeFailure = nth;
}

AllocationFailure::~AllocationFailure() { allocationsBeforeFailure = 0; }

bool AllocationFailure::happened() const { return allocationFailed.load(); }

}  // namespace testsupport
