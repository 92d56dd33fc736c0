#pragma once

#include <array>

#include "engine/dsp/KnobTable.h"
#include "engine/dsp/StaticCurve.h"

namespace engine::models::krxt {

using dsp::KnobTable11;
using dsp::makeStaticCurve;

// "KR-XT Drive" 0..10 in dB: 3.45 dB per step, 0 dB at 5.
inline constexpr KnobTable11 kDriveDb = {-17.25, -13.8, -10.35, -6.9, -3.45, 0.0, 3.45, 6.9, 10.35, 13.8, 17.25};

// The detector hears the driven signal through a low cut.
inline constexpr double kSidechainHighPassHz = 53.8617;
inline constexpr double kSidechainHighPassQ = 0.791184;

// Detector values that do not depend on the knobs: both envelopes alike, exponential release.
inline constexpr double kKneeDb = 1000.0;
inline constexpr double kBlend = 0.999;
inline constexpr double kSlowDepth = 0.0;
inline constexpr double kSlowMs = 500.0;

// One entry of "KR-XT Ratio": its curve and its 0..10 attack and release tables in ms.
struct RatioBlock {
    dsp::StaticCurve curve;
    KnobTable11 attackMs;
    KnobTable11 releaseMs;
};

namespace curves {
inline constexpr double kRatio4[] = {
    0.018,  0.034,  0.1935, 0.468,   0.8065, 1.318,   1.817,   2.531,   3.171,   4.023,   4.7025, 5.553,  6.2545,
    7.11,   7.8365, 8.696,  9.4415,  10.303, 11.0725, 11.932,  12.725,  13.591,  14.4385, 15.351, 16.217, 17.13,
    18.077, 18.923, 19.816, 20.6306, 21.522, 22.3416, 23.2346, 24.0569, 24.9531, 25.7737, 26.585, 27.387, 28.1932};
inline constexpr double kRatio6[] = {
    0.018,  0.018,  0.0515,  0.058,   0.2655,  0.62,    1.0675,  1.726,   2.3785, 3.255,  3.9635,  4.837,   5.57,
    6.453,  7.217,  8.114,   8.9005,  9.8,     10.6075, 11.507,  12.334,  13.242, 14.117, 15.066,  15.953,  16.896,
    17.871, 18.729, 19.6705, 20.5196, 21.4505, 22.3096, 23.2474, 24.1091, 25.05,  25.914, 26.7982, 27.7027, 28.598};
inline constexpr double kRatio10[] = {
    0.018,  0.018,  0.1285,  0.542,   1.044,  1.941,   2.6125, 3.58,    4.281,   5.266,   5.9865,  6.987,   7.728,
    8.755,  9.518,  10.555,  11.3305, 12.375, 13.163,  14.214, 15.0125, 16.072,  16.898,  17.99,   18.8225, 19.927,
    20.998, 21.851, 22.9055, 23.8042, 24.804, 25.7054, 26.706, 27.61,   28.6144, 29.5201, 30.4515, 31.4085, 32.3538};
inline constexpr double kRatioNuke[] = {
    0.018,   0.018,  0.05,   0.05,   0.138,  0.88,    1.575,   2.532,   3.26,    4.239,   4.9825,  5.971,   6.7415,
    7.756,   8.5455, 9.573,  10.379, 11.417, 12.238,  13.291,  14.131,  15.199,  16.073,  17.187,  18.069,  19.193,
    20.2975, 21.196, 22.273, 23.195, 24.22,  25.1454, 26.1721, 27.1007, 28.1317, 29.0626, 30.0195, 31.0025, 31.9736};
inline constexpr double kRatio2[] = {0.044,  0.129,   0.256,  0.422,   0.6155,  0.864,   1.121,   1.454,  1.771,
                                     2.187,  2.5665,  3.067,  3.502,   4.086,   4.5735,  5.244,   5.787,  6.55,
                                     7.143,  7.959,   8.549,  9.383,   9.969,   10.828,  11.4335, 12.346, 12.982,
                                     13.941, 14.528,  15.472, 15.9485, 16.929,  17.305,  18.152,  18.623, 19.5743,
                                     20.095, 21.0566, 21.525, 22.493,  23.2761, 23.9976, 24.7836};
}  // namespace curves

// Indexed by xtRatioIndex: "4", "6", "10", "Nuke", "2".
inline constexpr std::array<RatioBlock, 5> kRatios = {{
    {makeStaticCurve(-27, 11, curves::kRatio4, 0.810462),
     {0.136412, 0.273624, 0.514854, 0.908749, 1.50464, 2.33696, 3.40485, 4.65344, 5.96595, 7.17487, 8.09427},
     {16.8357, 26.0419, 39.5501, 58.9732, 86.3363, 124.098, 175.133, 242.662, 330.118, 440.928, 578.227}},
    {makeStaticCurve(-27, 11, curves::kRatio6, 0.886048),
     {0.0120996, 0.0351612, 0.093706, 0.229025, 0.513344, 1.05523, 1.98927, 3.43917, 5.45286, 7.92877, 10.573},
     {13.3164, 24.3902, 42.7638, 71.7743, 115.317, 177.357, 261.116, 368.003, 496.479, 641.182, 792.671}},
    {makeStaticCurve(-27, 11, curves::kRatio10, 0.933634),
     {0.00449641, 0.0137775, 0.0382782, 0.09643, 0.220269, 0.456218, 0.856784, 1.45898, 2.25272, 3.15387, 4.00368},
     {29.3382, 43.1047, 61.4352, 84.9397, 113.922, 148.219, 187.069, 229.034, 272.021, 313.404, 350.275}},
    {makeStaticCurve(-27, 11, curves::kRatioNuke, 0.959245),
     {0.011432, 0.0317492, 0.0810982, 0.190527, 0.411688, 0.818177, 1.49552, 2.51424, 3.88764, 5.52883, 7.23181},
     {25.1554, 36.5187, 52.4998, 74.7405, 105.369, 147.104, 203.373, 278.432, 377.487, 506.807, 673.813}},
    {makeStaticCurve(-31, 11, curves::kRatio2, 0.80749),
     {0.233408, 0.46053, 0.850392, 1.4696, 2.37684, 3.59766, 5.09634, 6.75642, 8.38289, 9.73397, 10.5781},
     {16.3059, 26.2565, 40.949, 61.8532, 90.4886, 128.215, 175.953, 233.866, 301.058, 375.359, 453.269}},
}};

// Colour stage: works at a fixed reference level whatever the drive; harmonics grow with reduction.
inline constexpr double kReferenceDb = 4.9;
inline constexpr double kLowBandHz = 73.9876;
inline constexpr double kDirectWeight = 0.480935;
inline constexpr double kOddBase = 0.0800456;
inline constexpr double kOddPerDb = 0.023196;
inline constexpr double kEvenBase = 0.0278695;
inline constexpr double kEvenPerDb = 0.0031378;
inline constexpr double kCubicAmount = 0.374193;
inline constexpr double kEqGainDb = 0.944017;
inline constexpr double kEqHz = 80.6657;
inline constexpr double kEqQ = 0.00871112;
// The soft limit of the band mix v, at the reference level: 16 dB above the largest ever seen on
// test material at any drive (1.2 there).
inline constexpr double kHarmonicRange = 8.0;
inline constexpr double kHarmonicHeadroom = 2.0;

// The "KR-XT Saturation" and "KR-XT Distortion" shapers. Their polynomials saturate only while
// the band mix v stays within +-inputRange: there the output keeps within a few dB of the input
// plus the shaper's gain. Beyond it the quartic would grow without bound (and twice in series,
// with the sixteenth power), so v is taken through a soft limit instead: the same v up to
// inputRange, then a knee that flattens out at inputRange + inputHeadroom.
struct ShaperConstants {
    double gainDb;
    double lowBandHz;
    double directWeight;
    double squareAmount;     // v^2
    double oddSquareAmount;  // v * |v|
    double cubeAmount;       // v^3
    double fourthAmount;     // v^4
    double inputRange;
    double inputHeadroom;
};
inline constexpr ShaperConstants kSaturation = {0.460627,  161.96,   1.56933, 0.00043843, 0.0796413,
                                                0.0447892, 0.265856, 0.6,     0.1};
inline constexpr ShaperConstants kDistortion = {1.8378,     298.144,   1.99952, 0.000387391, 0.00391673,
                                                0.00218102, 0.0178695, 2.0,     0.2};

// "KR-XT Warmth": a high-shelf cut.
inline constexpr double kWarmthGainDb = -6.56804;
inline constexpr double kWarmthHz = 4702.73;
inline constexpr double kWarmthQ = 0.420781;

}  // namespace engine::models::krxt
