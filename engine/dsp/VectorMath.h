#pragma once

#include <cmath>
#include <limits>

namespace engine::dsp {

// The loudest input sample the engine takes for audio: +40 dBFS, far above anything a host passes
// between plug-ins. Anything beyond it (and every infinity and NaN) comes from a broken source and
// enters as silence, so that it cannot throw a detector, a filter or a shaper far from the signal
// for longer than the sample itself.
inline constexpr double kLoudestInput = 100.0;
// The loudest output sample: the largest 32-bit float, so that a host's 32-bit buffer never receives
// an infinity. Only a fault could reach it; anything beyond it leaves as silence.
inline constexpr double kLoudestOutput = static_cast<double>(std::numeric_limits<float>::max());

// [any thread] One sample through the input guard and through the output guard. (Written as
// comparisons, which are false for NaN, so that loops over them vectorise.)
inline double admittedInput(double x) { return std::abs(x) <= kLoudestInput ? x : 0.0; }
inline double deliveredOutput(double y) { return std::abs(y) <= kLoudestOutput ? y : 0.0; }

// Whole-sub-block passes of the engine's arithmetic, compiled for several
// instruction sets and chosen at run time for the CPU (a plain portable version is always there).
// Each agrees with the scalar standard-library formula to a few units in the last place.

// [any thread] Chooses the instruction set now, so that the first audio block does not.
void prepareVectorMath();

// [audio thread] The static curve `curveDb` (121 entries, -80 to +40 dB, the last segment
// extended) at the level of each frame's peak plus the offsets: with peak[k] the largest magnitude
// of frame k over the channels (NaNs do not count; 0 for a frame of NaNs), targetsDb[k] =
// curve((20 log10(peak[k]) + offsetDb) + extraOffsetDb), the level being -200 dB for peaks of
// 1e-10 and below; never below 0. `targetsDb` may be one of the channels.
void curveTargets(const double* curveDb, const double* const* channels, int channelCount, double offsetDb,
                  double extraOffsetDb, double* targetsDb, int count);

// [audio thread] curveTargets for two curves at the same levels, computed once: targetsDb[i]
// from curvesDb[i].
void curveTargetsPair(const double* const* curvesDb, const double* const* channels, int channelCount, double offsetDb,
                      double extraOffsetDb, double* const* targetsDb, int count);

// [audio thread] gains[k] = 10^(-reductionsDb[k] / 20). The two arrays may be the same.
void reductionGains(const double* reductionsDb, double* gains, int count);

// [audio thread] A sub-block's way in: dry[k] = admittedInput(in[k]) and wet[k] = dry[k] * gains[k].
void admitInput(const double* in, const double* gains, double* dry, double* wet, int count);

// [audio thread] A sub-block's way out: out[k] = ((autoGains[k] wet[k] - dry[k]) mixes[k] + dry[k])
// outputGains[k], through deliveredOutput. `out` may be `wet`.
void blendOutput(const double* dry, const double* wet, const double* autoGains, const double* mixes,
                 const double* outputGains, double* out, int count);

// [audio thread] Whether every sample of the channels is a zero (of either sign): digital silence.
// It reads them all, a vector at a time; a NaN is not silence.
bool isSilent(const double* const* channels, int channelCount, int frames);

// The coefficients and the state of one gain-reduction detector, as the lock-step pass reads and
// writes them (see ReductionDetector for their meaning).
struct DetectorCore {
    double a1 = 1.0, a2 = 1.0, w = 0.5, r1 = 0.0, r2 = 0.0, inverseKnee1 = 1.0, inverseKnee2 = 1.0, d = 0.0, s = 0.0;
    double env1 = 0.0, env2 = 0.0, slow = 0.0, out = 0.0;
};

// Most detectors one lock-step pass runs: two stages of two chains, two detectors each.
inline constexpr int kMaxLockstepDetectors = 8;

// [audio thread] Runs `count` detectors (at most eight) side by side, their envelopes as the lanes
// of vectors, over `frames` targets each, writing each frame's smoothed reduction. Each detector
// behaves exactly as if run alone.
void runDetectors(DetectorCore* const* detectors, const double* const* targetsDb, double* const* reductionsDb,
                  int count, int frames);

}  // namespace engine::dsp
