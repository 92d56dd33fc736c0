#pragma once

// How far a signal moves between two samples at most: a click shows as a step far larger than
// the signal's own.

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsupport {

inline float largestStep(const std::vector<float>& signal) {
    float largest = 0.0f;
    for (size_t i = 1; i < signal.size(); ++i)
        largest = std::max(largest, std::fabs(signal[i] - signal[i - 1]));
    return largest;
}

}  // namespace testsupport
