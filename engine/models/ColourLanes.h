#pragma once

#include <array>
#include <cmath>

#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/FirstOrder.h"

namespace engine::models {

// The colour stages of two models run side by side as the four lanes of one vector (two, on
// narrower CPUs): the first model's two channels, then the second's.
inline constexpr int kColourLanes = 4;

// Where the lanes read and write: each lane's input and output channel (an output may be its
// input; a lane that serves no channel writes to a scratch row), and each model's gains and
// reductions (model 0 for lanes 0 and 1, model 1 for lanes 2 and 3).
struct ColourLaneIo {
    const double* in[kColourLanes];
    double* out[kColourLanes];
    const double* gains[2];
    const double* reductionsDb[2];
};

// [audio thread] The lanes of two models' channels, one or two each, coloured in place. With one
// channel, each model's second lane repeats its first and writes to `unused` (a sub-block long).
inline ColourLaneIo colourLanesOf(double* const* first, double* const* second, int channelCount,
                                  const double* const (&gains)[2], const double* const (&reductionsDb)[2],
                                  double* unused) {
    const bool stereo = channelCount > 1;
    return {{first[0], first[stereo ? 1 : 0], second[0], second[stereo ? 1 : 0]},
            {first[0], stereo ? first[1] : unused, second[0], stereo ? second[1] : unused},
            {gains[0], gains[1]},
            {reductionsDb[0], reductionsDb[1]}};
}

// What every colour stage has, first among its coefficients and memories: the DC blocker after its
// shaping, the soft limit of its harmonic inputs and the peaking EQ at its end.
namespace colour_stage {
enum Coefficient { kDc, kLimitRange, kLimitSpan, kLimitCurvature, kB0, kC1, kC2, kA1, kA2, kCoefficients };
enum Memory { kDcX, kDcY, kEqS1, kEqS2, kMemories };
}  // namespace colour_stage

// One model's colour stage as it lives between runs: its coefficients, and the memories of its
// two channels side by side, so that a run loads them straight into its lanes.
template <int Coefficients, int Memories>
struct ColourStageLanes {
    std::array<double, Coefficients> coefficients{};
    alignas(16) double memories[Memories][2] = {};

    // [audio thread] The coefficients every stage has, from its rate and its constants: the 5 Hz
    // DC blocker, the soft limit (its knee's span 2 x headroom, its curvature 1 / (4 x headroom))
    // and the peaking EQ.
    void designShared(double sampleRate, double limitRange, double limitHeadroom, double eqHz, double eqGainDb,
                      double eqQ) {
        namespace S = colour_stage;
        dsp::BiquadBank bank;
        bank.designPeaking(eqHz, eqGainDb, eqQ, sampleRate);
        const dsp::BiquadBank::Design eq = bank.design();
        const double shared[S::kCoefficients] = {dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate),
                                                 limitRange,
                                                 2.0 * limitHeadroom,
                                                 0.25 / limitHeadroom,
                                                 eq.b0,
                                                 eq.c1,
                                                 eq.c2,
                                                 eq.a1,
                                                 eq.a2};
        for (int i = 0; i < S::kCoefficients; ++i)
            coefficients[i] = shared[i];
    }
    // [audio thread]
    void clear() {
        for (auto& row : memories)
            row[0] = row[1] = 0.0;
    }
    // [audio thread] The sum of the memories' magnitudes: not finite when one is not, 0 only when
    // all are clear.
    double memorySize() const {
        double sum[2] = {};
        for (const auto& row : memories)
            for (int channel = 0; channel < 2; ++channel)
                sum[channel] += std::abs(row[channel]);
        return sum[0] + sum[1];
    }
};

// The polynomials of the colour stages grow without bound, and in a chain of stages they multiply:
// a harmonic input far beyond any level music reaches at its stage goes through a soft limit, lim,
// first. That is the input itself up to the stage's range; beyond it, a quadratic knee that leaves
// the range with the same value and slope, rises monotonically and flattens out at range +
// headroom, which it reaches 2 x headroom beyond the range (the knee of the KR-XT shapers). Inside
// the range it adds exactly 0, so the stage sounds exactly as without it.

// The KR-40's and the KR-XT's colour stages as one formula with coefficients per model; the terms
// a model does not have get a weight of 0 (and a colour gain of 1), which leaves its result exact.
// With x the compressed sample and red its reduction in dB:
//   u = x C, v = lim(direct u + lowpass(lowpass(u))), r = lim(max(0, highpass(x))),
//   w = ((oddBase + oddPerDb red) v |v| + (evenBase + evenPerDb red) v v + cubic v v v
//        + rectified r r) / C,
//   y = eq(x + dcBlocker(w)).
namespace left_colour {
enum Coefficient {
    kRectifier = colour_stage::kCoefficients,
    kLowBand,
    kColourGain,
    kDirect,
    kOddBase,
    kOddPerDb,
    kEvenBase,
    kEvenPerDb,
    kCubic,
    kRectified,
    kCoefficients
};
enum Memory { kRectifierX = colour_stage::kMemories, kRectifierY, kLowBand1, kLowBand2, kMemories };
}  // namespace left_colour
using LeftColourLanes = ColourStageLanes<left_colour::kCoefficients, left_colour::kMemories>;

// [audio thread] The KR-40's colour stage (lanes 0 and 1) and the KR-XT's (lanes 2 and 3) over
// `frames` frames.
void runLeftColourLanes(LeftColourLanes& kr40, LeftColourLanes& krxt, const ColourLaneIo& io, int frames);

// The KR-2B's colour stage. With x the stage input, c = x gain the compressed sample and red its
// reduction in dB:
//   m = lim(highWeight highpass(c) + lowpass(c)),
//   w = odd m |m| + even m m + modulation lim(|lowpass'(x)|) red c,
//   y = eq(c + dcBlocker(w)).
namespace kr2b_colour {
enum Coefficient { kLowBand = colour_stage::kCoefficients, kHighBand, kInputBand, kCoefficients };
enum Memory { kLowBandY = colour_stage::kMemories, kInputBandY, kHighBandX, kHighBandY, kMemories };
}  // namespace kr2b_colour
using Kr2bColourLanes = ColourStageLanes<kr2b_colour::kCoefficients, kr2b_colour::kMemories>;

// [audio thread] The two KR-2B modes' colour stages, "Comp" in lanes 0 and 1 and "Limit" in lanes 2
// and 3, over `frames` frames.
void runKr2bColourLanes(Kr2bColourLanes& comp, Kr2bColourLanes& limit, const ColourLaneIo& io, int frames);

}  // namespace engine::models
