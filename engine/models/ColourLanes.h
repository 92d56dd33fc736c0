#pragma once

#include "engine/dsp/BiquadBank.h"

namespace engine::models {

// The colour stages of two models side by side as the four lanes of one vector (two, on narrower
// CPUs): the first model's two channels, then the second's. Each lane computes exactly what its
// model's own one-pair colour loop computes for its channel.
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

// The coefficients of a KR-2B colour stage: its four first-order filters and its peaking EQ.
struct Kr2bColourCoefficients {
    double lowBand, highBand, inputBand, dc;
    dsp::BiquadBank::Design eq;
};

// The memories of the two KR-2B modes' run, one row of lanes per filter memory.
struct Kr2bColourLaneState {
    enum Row { kLowBand, kInputBand, kHighBandX, kHighBandY, kDcX, kDcY, kEqS1, kEqS2, kRows };
    alignas(32) double rows[kRows][kColourLanes];
};

// [audio thread] The two KR-2B modes' colour stages (with the same coefficients) over `frames`
// frames.
void runKr2bColourLanes(const Kr2bColourCoefficients& c, Kr2bColourLaneState& state, const ColourLaneIo& io,
                        int frames);

// The KR-40's and the KR-XT's colour stages as one formula with coefficients per lane; the terms a
// model does not have get a weight of 0 (and a colour gain of 1), which leaves its result exact.
// With x the compressed sample and red its reduction in dB:
//   u = x C, v = direct u + lowpass(lowpass(u)), r = max(0, highpass(x)),
//   w = ((oddBase + oddPerDb red) v |v| + (evenBase + evenPerDb red) v v + cubic v v v
//        + rectified r r) / C,
//   y = eq(x + dcBlocker(w)).
struct LeftColourLanes {
    enum Coefficient {
        kRectifier,
        kLowBand,
        kDc,
        kColourGain,
        kDirect,
        kOddBase,
        kOddPerDb,
        kEvenBase,
        kEvenPerDb,
        kCubic,
        kRectified,
        kB0,
        kC1,
        kC2,
        kA1,
        kA2,
        kCoefficients
    };
    enum Memory { kRectifierX, kRectifierY, kLowBand1, kLowBand2, kDcX, kDcY, kEqS1, kEqS2, kMemories };
    alignas(32) double coefficients[kCoefficients][kColourLanes];
    alignas(32) double memories[kMemories][kColourLanes];

    // Fills one lane's column: its model's coefficients and its channel's memories.
    void setLane(int lane, const double (&laneCoefficients)[kCoefficients], const double (&laneMemories)[kMemories]) {
        for (int c = 0; c < kCoefficients; ++c)
            coefficients[c][lane] = laneCoefficients[c];
        for (int r = 0; r < kMemories; ++r)
            memories[r][lane] = laneMemories[r];
    }
    // One memory row of the channel pair in lanes `first` and `first + 1`.
    dsp::ChannelPair memoryPair(Memory row, int first) const {
        return dsp::ChannelPair{memories[row][first], memories[row][first + 1]};
    }
};

// [audio thread] The KR-40's (lanes 0 and 1) and the KR-XT's (lanes 2 and 3) colour stages over
// `frames` frames.
void runLeftColourLanes(LeftColourLanes& lanes, const ColourLaneIo& io, int frames);

}  // namespace engine::models
