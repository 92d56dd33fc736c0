#pragma once

#include "engine/dsp/KnobTable.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/dsp/StaticCurve.h"

namespace engine::models::kr2b {

using dsp::makeStaticCurve;

// "Peak Reduction" 0..10 sets how far the sidechain level is lifted, in dB; 0 is practically off.
inline constexpr dsp::KnobTable11 kPeakReductionDb = {-200.0,   -59.5813, -49.5354, -39.5162, -28.4031, -20.1987,
                                                      -13.7041, -9.11375, -5.0111,  -1.90156, 0.0};

// Added to the measured level.
inline constexpr double kOffsetDb = 17.6;

// The detector hears the signal through a gentle high-shelf lift.
inline constexpr double kSidechainShelfDb = 2.87148;
inline constexpr double kSidechainShelfHz = 1182.4;
inline constexpr double kSidechainShelfQ = 0.419025;

// Colour stage.
inline constexpr double kLowBandHz = 36.5593;
inline constexpr double kHighBandHz = 5278.2;
inline constexpr double kHighBandWeight = 0.19397;
inline constexpr double kEvenAmount = 0.269886;
inline constexpr double kOddAmount = 1.29856;
inline constexpr double kModulationAmount = 0.159715;
inline constexpr double kInputBandHz = 14.7198;
inline constexpr double kEqGainDb = 1.35566;
inline constexpr double kEqHz = 18420.0;
inline constexpr double kEqQ = 0.440407;
// The soft limit of the band mix and of the input band's magnitude: 12 dB and more above the
// largest ever seen on test material (0.54 and 0.99 there).
inline constexpr double kHarmonicRange = 4.0;
inline constexpr double kHarmonicHeadroom = 1.0;

// What differs between "Comp" and "Limit": the curve and the ballistics. The knees are so large
// that both releases are exponential.
struct ModeConstants {
    dsp::StaticCurve curve;
    dsp::DetectorSettings detector;
};

namespace curves {
inline constexpr double kComp[] = {
    0.0125,  0.0565,  0.0738527, 0.2805,  0.578088, 1.0235,  1.52767, 2.2695,  2.86745, 3.694,   4.41181, 5.302,
    6.07283, 6.9995,  7.67255,   8.5655,  9.28785,  10.13,   10.8399, 11.659,  12.3303, 13.0787, 13.807,  14.5605,
    15.3376, 16.0405, 16.8384,   17.4935, 18.287,   18.877,  19.8174, 20.376,  21.4027, 21.839,  22.984,  23.283,
    24.6134, 24.659,  26.1912,   26.1912, 27.6684,  27.6684, 29.1131, 29.1131, 30.2652, 30.2652, 32.1349, 32.1349,
    32.1349, 32.5405, 33.057,    33.6465, 34.095,   34.536,  34.807,  35.073,  35.259,  35.481,  35.7335, 35.963,
    36.134,  36.301,  36.4555,   36.6025, 36.726,   36.8495, 37.0918, 37.334};
inline constexpr double kLimit[] = {
    0.0125,  0.0935,  0.0935,  0.3195,  0.717603, 1.304,   1.83756, 2.642,   3.36362, 4.264,   5.02625,
    5.966,   6.80887, 7.826,   8.53932, 9.531,    10.3457, 11.3435, 12.1557, 13.14,   13.9846, 14.9387,
    15.8045, 16.782,  17.6765, 18.608,  19.5624,  20.525,  21.5265, 22.444,  23.5594, 24.4745, 25.5462,
    26.21,   27.515,  28.399,  29.4923, 29.688,   32.0202, 32.3765, 32.8034, 32.9165, 32.9165, 32.9165,
    33.0396, 33.0396, 33.9135, 33.9135, 33.9135,  33.9135, 33.9135, 34.0965, 34.0965, 34.0965, 34.0965,
    34.0965, 34.0965, 34.0965, 34.0965, 34.0965,  34.3065, 34.587,  34.587,  34.587,  34.6245, 36.243};
}  // namespace curves

inline constexpr ModeConstants kComp = {
    makeStaticCurve(-43, 24, curves::kComp, 0.02375),
    {5.86025, 88.8614, 0.857631, 312621000.0, 80.5333, 3116.69, 2679.44, 4.4171e-05, 6.16351e-05}};

inline constexpr ModeConstants kLimit = {
    makeStaticCurve(-43, 22, curves::kLimit, 0.0),
    {6.78617, 96.8944, 0.787953, 1001860000.0, 61.0132, 2909.77, 981.957, 6.47404e-05, 0.000102327}};

}  // namespace engine::models::kr2b
