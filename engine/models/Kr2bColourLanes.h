#pragma once

#include "engine/dsp/BiquadBank.h"

namespace engine::models {

// Lanes of the paired KR-2B colour run: the first mode's two channels, then the second's.
inline constexpr int kKr2bColourLanes = 4;

// The coefficients of a KR-2B colour stage: its four first-order filters and its peaking EQ.
struct Kr2bColourCoefficients {
    double lowBand, highBand, inputBand, dc;
    dsp::BiquadBank::Design eq;
};

// The memories of the paired run, one row of lanes per filter memory.
struct Kr2bColourLaneState {
    enum Row { kLowBand, kInputBand, kHighBandX, kHighBandY, kDcX, kDcY, kEqS1, kEqS2, kRows };
    alignas(32) double rows[kRows][kKr2bColourLanes];
};

// Where the lanes of a paired run read and write: each lane's input and output channel (an output
// may be its input; a lane that serves no channel writes to a scratch row), and each stage's gains
// and reductions (stage 0 for lanes 0 and 1, stage 1 for lanes 2 and 3).
struct Kr2bColourLaneIo {
    const double* in[kKr2bColourLanes];
    double* out[kKr2bColourLanes];
    const double* gains[2];
    const double* reductionsDb[2];
};

// [audio thread] Two KR-2B colour stages with the same coefficients as the lanes of one vector (or
// two, on narrower CPUs) over `frames` frames. Each lane computes exactly what the one-pair colour
// loop computes for its channel.
void runKr2bColourLanes(const Kr2bColourCoefficients& c, Kr2bColourLaneState& state, const Kr2bColourLaneIo& io,
                        int frames);

}  // namespace engine::models
