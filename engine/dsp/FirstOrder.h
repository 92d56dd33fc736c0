#pragma once

#include <cmath>
#include <numbers>

namespace engine::dsp {

// [any thread] Coefficient of a first-order filter with corner frequency `hz`.
inline double firstOrderCoefficient(double hz, double sampleRate) {
    return std::exp(-2.0 * std::numbers::pi * hz / sampleRate);
}

// Corner of the DC blockers that follow every harmonic shaper.
inline constexpr double kDcBlockerHz = 5.0;

// One channel's memory of a first-order low-pass (or a pair of channels' with T = ChannelPair);
// the coefficient is shared by all channels. The recursion through y is one multiply and one add,
// the rest is computed beside it (1 - c is exact for the coefficients of audio corners, c > 0.5).
template <class T = double>
struct OnePoleLowPass {
    T y{};
    T run(T x, double c) {
        y = (1.0 - c) * x + c * y;
        return y;
    }
};

// One channel's memory of a first-order high-pass (also the DC blocker at 5 Hz); the recursion
// through y is one add and one multiply.
template <class T = double>
struct OnePoleHighPass {
    T xPrev{};
    T y{};
    T run(T x, double c) {
        y = ((x - xPrev) + y) * c;
        xPrev = x;
        return y;
    }
};

}  // namespace engine::dsp
