/*
 * Holds the fixed numbers of the KR-40 model: one RatioBlock for each position of the "Ratio"
 * switch, seven-point knob tables for the detector, and the colour stage's frequencies, amounts
 * and limits. Kr40Model picks a block with its clamped ratio index. It reads the attack and blend
 * tables at the Attack knob and the knee and release tables at the Release knob, and passes the
 * slow-average scalars through unchanged. The measured level plus kOffsetDb is looked up on the
 * block's curve. The colour constants are read only in Kr40Model::reset, which turns the
 * frequencies into first-order coefficients and writes the amounts into colour lanes.
 */
#pragma once

#include <array>

#include "engine/dsp/KnobTable.h"
#include "engine/dsp/StaticCurve.h"

namespace engine::models::kr40 {

using dsp::KnobTable7;
using dsp::makeStaticCurve;
using dsp::StaticCurve;

// Added to the measured level before the curve lookup.
inline constexpr double kOffsetDb = -9.0;

// One characteristic of the "Ratio" switch: its curve, its knob tables ("Attack" drives the first
// three, "Release" the other three) and its slow-average scalars.
struct RatioBlock {
    // Read frame by frame in Kr40Model::measure and by estimateReductionDb through lookup; which
    // block is used depends on the ratio index alone.
    StaticCurve curve;
    // Seven entries for the 1..7 Attack scale, falling as the knob rises so that 7 gives the
    // shortest time; Kr40Model reads it with interpolateGeometric.
    KnobTable7 attack1Ms;
    // Longer than attack1Ms at every position, and also read with interpolateGeometric.
    KnobTable7 attack2Ms;
    // The only table that Kr40Model reads with interpolateLinear; the result goes straight into
    // the detector's blend.
    KnobTable7 blend;
    // Read at the Release knob, not Attack, and the one value is written to both knee1Db and
    // knee2Db.
    KnobTable7 kneeDb;
    // Falls as the knob rises, like the attack tables; read with interpolateGeometric at the
    // Release knob.
    KnobTable7 release1Ms;
    KnobTable7 release2Ms;
    // Passed to the detector as it stands, whatever the knob positions.
    double slowDepth;
    double slowMs;
};

namespace curves {
// The five curve tables differ in length (40, 38, 36, 34 and 38 values) and each rises steadily;
// each reaches its curve only through makeStaticCurve in kRatios.
inline constexpr double kRatio4[] = {0.0815,  0.439,   0.956,   1.632,   2.393,   3.215,   4.01562, 4.889,
                                     5.70412, 6.583,   7.40125, 8.282,   9.1225,  9.987,   10.8308, 11.698,
                                     12.5352, 13.384,  14.1998, 15.026,  15.8205, 16.63,   17.4029, 18.201,
                                     18.9368, 19.692,  20.3941, 21.121,  21.8172, 22.538,  23.2103, 23.9,
                                     24.5411, 25.1752, 25.7883, 26.3823, 26.9193, 27.4563, 27.9932, 28.5546};
// Feeds the "8" block.
inline constexpr double kRatio8[] = {0.037875, 0.348,   0.955375, 1.777,   2.63637, 3.563,  4.45162, 5.41,
                                     6.30837,  7.272,   8.19125,  9.137,   10.0588, 11.005, 11.9265, 12.867,
                                     13.7722,  14.694,  15.582,   16.486,  17.3521, 18.248, 19.0855, 19.949,
                                     20.7529,  21.586,  22.3774,  23.196,  23.9589, 24.745, 25.453,  26.1495,
                                     26.8115,  27.4551, 28.0436,  28.6507, 29.3137, 29.9902};
// Feeds the "12" block.
inline constexpr double kRatio12[] = {0.253,   1.019,   1.89125, 2.875,   3.80037, 4.804,   5.742,   6.749,   7.7075,
                                      8.691,   9.64975, 10.635,  11.5932, 12.575,  13.5245, 14.494,  15.43,   16.386,
                                      17.3058, 18.259,  19.1561, 20.083,  20.9532, 21.854,  22.7117, 23.598,  24.4261,
                                      25.282,  26.0517, 26.8055, 27.5115, 28.2192, 28.9322, 29.6607, 30.4357, 31.2075};
// Feeds the "20" block, the shortest table.
inline constexpr double kRatio20[] = {0.6895,  1.665,   2.6075,  3.623,   4.57737, 5.603,   6.58025, 7.583,   8.55975,
                                      9.562,   10.539,  11.54,   12.514,  13.51,   14.476,  15.464,  16.4136, 17.4,
                                      18.3388, 19.311,  20.227,  21.176,  22.0784, 23.014,  23.8981, 24.814,  25.6466,
                                      26.4679, 27.2554, 28.0385, 28.8085, 29.5938, 30.4247, 31.2466};
// Feeds the "All" block, which is built with different leading arguments from the other four.
inline constexpr double kRatioAll[] = {0.350375, 1.366,   2.39887, 3.455,   4.40763, 5.417,  6.35625, 7.364,
                                       8.3025,   9.309,   10.248,  11.255,  12.2125, 13.192, 14.1385, 15.104,
                                       16.0392,  16.993,  17.9153, 18.854,  19.7495, 20.653, 21.515,  22.409,
                                       23.2567,  24.132,  24.9451, 25.782,  26.5434, 27.321, 27.9924, 28.691,
                                       29.4247,  30.1729, 30.9644, 31.7165, 32.3505, 32.8243};
}  // namespace curves

// "20" and "All" share their attack tables.
inline constexpr KnobTable7 kAttack1Fastest = {0.324941, 0.221373, 0.147788, 0.0966829, 0.0619804, 0.0389363, 0.023969};
// Longer than kAttack1Fastest at every position: 0.862 ms against 0.024 ms at the last entry.
inline constexpr KnobTable7 kAttack2Fastest = {7.91649, 5.72906, 4.07017, 2.83871, 1.9436, 1.30639, 0.862024};
// Because "20" and "All" use these arrays, editing one changes both blocks; their slowDepth and
// slowMs are equal too.
inline constexpr KnobTable7 kBlendFastest = {0.884666, 0.874475, 0.863523, 0.851778, 0.83921, 0.825794, 0.81151};

// Indexed by ratioIndex: "4", "8", "12", "20", "All".
inline constexpr std::array<RatioBlock, 5> kRatios = {{
    {makeStaticCurve(-31, 8, curves::kRatio4, 0.6345),
     {1.01564, 0.677247, 0.444661, 0.287466, 0.182987, 0.114692, 0.0707814},
     {9.8692, 7.84468, 6.12925, 4.70737, 3.55376, 2.63716, 1.92364},
     {0.771305, 0.755001, 0.737929, 0.720109, 0.701567, 0.682338, 0.662467},
     {3.48032, 2.90796, 2.71904, 2.84512, 3.33153, 4.36563, 6.40188},
     {855.108, 745.603, 620.348, 492.496, 373.088, 269.687, 186.015},
     {1260.56, 746.309, 438.706, 256.052, 148.383, 85.3766, 48.7747},
     0.00045679,
     11689.7},
    {makeStaticCurve(-29, 8, curves::kRatio8, 0.717),
     {0.705411, 0.492901, 0.339593, 0.230696, 0.154527, 0.102059, 0.0664627},
     {8.51254, 7.05504, 5.74305, 4.59185, 3.60608, 2.78154, 2.10736},
     {0.817821, 0.814016, 0.810151, 0.806224, 0.802236, 0.798187, 0.794076},
     {5.0533, 3.74703, 3.22672, 3.22699, 3.74797, 5.05542, 7.91918},
     {1249.94, 855.016, 575.874, 381.9, 249.367, 160.324, 101.491},
     {1364.38, 1150.34, 966.691, 809.69, 675.957, 562.457, 466.475},
     0.0277382,
     2785.24},
    {makeStaticCurve(-27, 8, curves::kRatio12, 0.762),
     {0.478766, 0.330325, 0.224026, 0.149346, 0.0978654, 0.063038, 0.039913},
     {8.20911, 6.35757, 4.83479, 3.61039, 2.64741, 1.90625, 1.34781},
     {0.850587, 0.843704, 0.836412, 0.828688, 0.820515, 0.811873, 0.802746},
     {6.24787, 4.66494, 4.08572, 4.1976, 5.05875, 7.15146, 11.8592},
     {1383.83, 983.718, 682.637, 462.423, 305.787, 197.392, 124.385},
     {1563.72, 1397.29, 1231.74, 1071.17, 918.982, 777.789, 649.417},
     0.0264161,
     830.949},
    {makeStaticCurve(-25, 8, curves::kRatio20, 0.7945),
     kAttack1Fastest,
     kAttack2Fastest,
     kBlendFastest,
     {7.72483, 5.80771, 5.17341, 5.46016, 6.82795, 10.1165, 17.7595},
     {1532.05, 1131.79, 809.193, 559.924, 374.971, 243.029, 152.444},
     {1792.19, 1697.24, 1569.46, 1417.1, 1249.38, 1075.56, 904.106},
     0.025157,
     247.905},
    {makeStaticCurve(-31, 6, curves::kRatioAll, 0.0),
     kAttack1Fastest,
     kAttack2Fastest,
     kBlendFastest,
     {2.19041, 1.46043, 0.986812, 0.675748, 0.468957, 0.329821, 0.235083},
     {143.405, 59.2277, 24.1303, 9.69789, 3.84476, 1.50362, 0.580075},
     {179.86, 85.8876, 40.4899, 18.8443, 8.65833, 3.92742, 1.75873},
     0.025157,
     247.905},
}};

// Colour stage: odd harmonics from the low band, even harmonics from the rectified upper band,
// then a gentle low peaking cut.
inline constexpr double kEvenAmount = 0.116335;
// Kr40Model::reset turns this into the kRectifier lane's first-order coefficient, while
// kEvenAmount above goes into the kRectified lane.
inline constexpr double kRectifierHz = 91.8021;
// Written into the kOddBase lane as it stands; the KR-40 writes no per-dB lanes, so the amount
// stays fixed whatever the reduction.
inline constexpr double kOddAmount = 0.229472;
// Turned into the kLowBand lane's coefficient at reset.
inline constexpr double kLowBandHz = 61.7891;
// This and the two values after it go to designShared as the peaking cut's gain, frequency and Q.
inline constexpr double kEqGainDb = -0.380405;
inline constexpr double kEqHz = 45.1286;
inline constexpr double kEqQ = 0.470226;
// The soft limit of both harmonic inputs, at the driven level: 13 dB above the largest ever seen
// on test material at the deepest drive (13 there), so that no music reaches the knee.
inline constexpr double kHarmonicRange = 64.0;
// Passed to designShared together with kHarmonicRange.
inline constexpr double kHarmonicHeadroom = 16.0;

}  // namespace engine::models::kr40
