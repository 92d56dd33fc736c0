#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "engine/dsp/Level.h"

namespace engine::dsp {

// Knob tables hold one value per knob position: 7 points for knobs on the scale 1..7, 11 points
// for knobs on the scale 0..10.
using KnobTable7 = std::array<double, 7>;
using KnobTable11 = std::array<double, 11>;

struct KnobPosition {
    int index;        // table entry at or below the knob value
    double fraction;  // 0..1 towards the next entry
};

template <std::size_t N>
KnobPosition knobPosition(double knob) {
    static_assert(N == 7 || N == 11, "knob tables have 7 or 11 points");
    constexpr double lowest = N == 7 ? 1.0 : 0.0;
    const double u = clampSetting(knob, lowest, lowest + (N - 1)) - lowest;
    const int i = std::min(static_cast<int>(u), static_cast<int>(N) - 2);
    return {i, u - i};
}

// [any thread] Straight-line interpolation between the two positions around the knob value.
template <std::size_t N>
double interpolateLinear(const std::array<double, N>& table, double knob) {
    const auto [i, f] = knobPosition<N>(knob);
    return table[i] * (1.0 - f) + table[i + 1] * f;
}

// [any thread] Interpolation in the logarithm, for tables of times and knees (all positive).
template <std::size_t N>
double interpolateGeometric(const std::array<double, N>& table, double knob) {
    const auto [i, f] = knobPosition<N>(knob);
    return std::exp(std::log(table[i]) * (1.0 - f) + std::log(table[i + 1]) * f);
}

}  // namespace engine::dsp
