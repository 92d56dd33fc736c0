/*
 * Keeps an atomic count of module entries; exiting reports whether the count stays non-negative.
 */
#include "framework/vst3/Module.h"

#include <atomic>

namespace framework {

namespace {
std::atomic<int> useCount{0};
}  // namespace

bool enterModule() {
    useCount.fetch_add(1);
    return true;
}

bool exitModule() { return useCount.fetch_sub(1) - 1 >= 0; }

}  // namespace framework
