#pragma once

#include <cmath>
#include <numbers>

namespace reference::dsp {

// [any thread] Coefficient of a first-order filter with corner frequency `hz`.
inline double firstOrderCoefficient(double hz, double sampleRate) {
    return std::exp(-2.0 * std::numbers::pi * hz / sampleRate);
}

// Corner of the DC blockers that follow every harmonic shaper.
inline constexpr double kDcBlockerHz = 5.0;

// One channel's memory of a first-order low-pass; the coefficient is shared by all channels.
struct OnePoleLowPass {
    double y = 0.0;
    double run(double x, double c) {
        y = x + (y - x) * c;
        return y;
    }
};

// One channel's memory of a first-order high-pass (also the DC blocker at 5 Hz).
struct OnePoleHighPass {
    double xPrev = 0.0;
    double y = 0.0;
    double run(double x, double c) {
        y = (x + y - xPrev) * c;
        xPrev = x;
        return y;
    }
};

}  // namespace reference::dsp
