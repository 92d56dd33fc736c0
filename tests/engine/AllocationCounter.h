#pragma once

// Counts heap allocations made by this test binary while armed (the global operator new is
// replaced in AllocationCounter.cpp).
namespace engine_test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long count() const;
};

}  // namespace engine_test
