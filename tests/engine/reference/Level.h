#pragma once

#include <cmath>

#include "engine/dsp/KnobTable.h"
#include "engine/dsp/StaticCurve.h"

namespace reference::dsp {

// The constant data and its look-ups are the engine's own.
using engine::dsp::clampSetting;
using engine::dsp::interpolateGeometric;
using engine::dsp::interpolateLinear;
using engine::dsp::StaticCurve;

// Below this peak a frame counts as silent; the floor keeps log10 away from zero.
inline constexpr double kSilentPeak = 1e-10;
inline constexpr double kSilentLevelDb = -200.0;

// [audio thread] Level in dB of a frame whose largest absolute sample is `peak`.
inline double peakLevelDb(double peak) { return peak > kSilentPeak ? 20.0 * std::log10(peak) : kSilentLevelDb; }

// [any thread] Linear gain that takes `reductionDb` of gain reduction off the signal.
inline double reductionGain(double reductionDb) { return std::pow(10.0, -0.05 * reductionDb); }

// [any thread] Linear gain of a level in dB.
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace reference::dsp
