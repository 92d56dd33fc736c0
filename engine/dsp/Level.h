#pragma once

#include <cmath>

namespace engine::dsp {

// Below this peak a frame counts as silent; the floor keeps log10 away from zero.
inline constexpr double kSilentPeak = 1e-10;
inline constexpr double kSilentLevelDb = -200.0;

// [audio thread] Level in dB of a frame whose largest absolute sample is `peak`.
inline double peakLevelDb(double peak) {
    return peak > kSilentPeak ? 20.0 * std::log10(peak) : kSilentLevelDb;
}

// [any thread] Linear gain that takes `reductionDb` of gain reduction off the signal.
inline double reductionGain(double reductionDb) { return std::pow(10.0, -0.05 * reductionDb); }

// [any thread] Linear gain of a level in dB.
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// [any thread] Clamps a setting into its range; a NaN lands on the low end instead of reaching an
// integer conversion or a table index.
inline double clampSetting(double value, double lowest, double highest) {
    if (!(value > lowest)) return lowest;
    return value < highest ? value : highest;
}

} // namespace engine::dsp
