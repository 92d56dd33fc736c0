#pragma once

#include <algorithm>
#include <cmath>

namespace engine {

// A linear glide used for every crossfade of the signal path: 20 ms from 0 to 1 at the step the
// engine sets from the sample rate.
struct LinearRamp {
    double current = 0.0;
    double target = 0.0;
    double step = 0.0;

    // [audio thread]
    void advance() {
        if (current == target) return;
        current = target > current ? std::min(current + step, target) : std::max(current - step, target);
    }
    void snap() { current = target; }
    bool settled() const { return current == target; }
    bool settledAt(double value) const { return current == value && target == value; }
};

// A one-pole glide towards a gain target that lands on the target exactly once it is within a
// relative 1e-9, so a settled gain is bit-identical to its target.
struct GainSmoother {
    double current = 1.0;
    double target = 1.0;

    // [audio thread]
    double advance(double coefficient) {
        if (current != target) {
            current += (target - current) * coefficient;
            if (std::abs(current - target) < std::max(target, 0.001) * 1e-9) current = target;
        }
        return current;
    }
    void snap() { current = target; }
    bool settled() const { return current == target; }
};

}  // namespace engine
