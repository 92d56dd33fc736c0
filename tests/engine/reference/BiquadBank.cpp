#include "tests/engine/reference/BiquadBank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reference::dsp {
namespace {

struct Angle {
    double cs;     // cos w
    double alpha;  // sin w / (2Q)
};

Angle angleFor(double frequencyHz, double q, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * std::min(frequencyHz, 0.49 * sampleRate) / sampleRate;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

}  // namespace

void BiquadBank::setNormalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    b0_ = b0 / a0;
    b1_ = b1 / a0;
    b2_ = b2 / a0;
    a1_ = a1 / a0;
    a2_ = a2 / a0;
}

void BiquadBank::designPeaking(double frequencyHz, double gainDb, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    const double a = std::pow(10.0, gainDb / 40.0);
    setNormalised(1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs, 1.0 - alpha / a);
}

void BiquadBank::designHighShelf(double frequencyHz, double gainDb, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double lift = 2.0 * std::sqrt(a) * alpha;
    setNormalised(a * ((a + 1.0) + (a - 1.0) * cs + lift), -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
                  a * ((a + 1.0) + (a - 1.0) * cs - lift), (a + 1.0) - (a - 1.0) * cs + lift,
                  2.0 * ((a - 1.0) - (a + 1.0) * cs), (a + 1.0) - (a - 1.0) * cs - lift);
}

void BiquadBank::designLowPass(double frequencyHz, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    setNormalised((1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void BiquadBank::designHighPass(double frequencyHz, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    setNormalised((1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void BiquadBank::clear() { states_.fill(State{}); }

bool BiquadBank::hasFiniteState() const {
    double sum = 0.0;
    for (const State& s : states_)
        sum += s.s1 + s.s2;
    return std::isfinite(sum);
}

}  // namespace reference::dsp
