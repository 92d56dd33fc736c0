#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/FirstOrder.h"
#include "engine/dsp/KnobTable.h"
#include "engine/dsp/Level.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/dsp/StaticCurve.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/Kr2bConstants.h"
#include "engine/models/Kr40Constants.h"
#include "engine/models/KrxtConstants.h"
#include "tests/engine/support/ModelRuns.h"

namespace {

using namespace engine::dsp;
using engine::test_support::stepDetector;
namespace kr40 = engine::models::kr40;
namespace kr2b = engine::models::kr2b;
namespace krxt = engine::models::krxt;

constexpr double kRate = 48000.0;

// ---- static curves --------------------------------------------------------------------------

TEST(StaticCurveTest, LooksUpEntriesBetweenAndBeyondBothEnds) {
    const StaticCurve& curve = kr40::kRatios[0].curve;  // "4": listed from -31 dB to +8 dB
    const auto& t = curve.reductionDb;
    struct Case {
        double levelDb;
        double expected;
    };
    const Case cases[] = {
        {-200.0, t[0]},
        {-80.0, t[0]},
        {-32.0, 0.0},
        {-31.0, 0.0815},
        {-30.5, 0.0815 + (0.439 - 0.0815) * 0.5},
        {8.0, 28.5546},
        {40.0, t[120]},
        {45.0, t[120] + (t[120] - t[119]) * 5.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(curve.lookup(c.levelDb), c.expected) << c.levelDb;
    EXPECT_EQ(curve.lookup(std::numeric_limits<double>::quiet_NaN()), t[0]);
}

TEST(StaticCurveTest, TailsAreTheLinesThroughTheLastListedEntry) {
    struct Case {
        const StaticCurve* curve;
        int lastListedDb;
        double lastEntry;
        double slope;
    };
    const Case cases[] = {
        {&kr40::kRatios[0].curve, 8, 28.5546, 0.6345},   {&kr40::kRatios[3].curve, 8, 31.2466, 0.7945},
        {&kr40::kRatios[4].curve, 6, 32.8243, 0.0},      {&kr2b::kComp.curve, 24, 37.334, 0.02375},
        {&kr2b::kLimit.curve, 22, 36.243, 0.0},          {&krxt::kRatios[3].curve, 11, 31.9736, 0.959245},
        {&krxt::kRatios[4].curve, 11, 24.7836, 0.80749},
    };
    for (const Case& c : cases) {
        for (int level = c.lastListedDb; level <= 40; ++level)
            EXPECT_EQ(c.curve->reductionDb[level + 80], c.lastEntry + c.slope * (level - c.lastListedDb)) << level;
    }
}

// The audio path reads the curves for whole sub-blocks at once; it must agree with the lookup the
// estimates use, at and beyond both ends too.
TEST(StaticCurveTest, SubBlockTargetsAgreeWithTheLookup) {
    std::vector<const StaticCurve*> curves = {&kr2b::kComp.curve, &kr2b::kLimit.curve};
    for (const auto& block : kr40::kRatios)
        curves.push_back(&block.curve);
    for (const auto& block : krxt::kRatios)
        curves.push_back(&block.curve);
    std::vector<double> peaks;
    for (double level = -110.0; level <= 60.0; level += 0.37)
        peaks.push_back(std::pow(10.0, level / 20.0));
    peaks.push_back(0.0);
    peaks.push_back(std::numeric_limits<double>::quiet_NaN());
    const int count = static_cast<int>(peaks.size());
    std::vector<double> targets(peaks.size());
    for (const StaticCurve* curve : curves) {
        const double* channels[] = {peaks.data()};
        curveTargets(curve->reductionDb.data(), channels, 1, 17.6, -13.7041, targets.data(), count);
        for (int i = 0; i < count; ++i) {
            const double level = peaks[i] > 1e-10 ? 20.0 * std::log10(peaks[i]) : -200.0;
            // The levels may differ in the last bits; the curves are at most about 3 dB per dB steep.
            EXPECT_NEAR(targets[i], curve->lookup(level + 17.6 + -13.7041), 1e-11) << peaks[i];
        }
    }
}

TEST(StaticCurveTest, NeverReturnsANegativeReduction) {
    constexpr double entries[] = {-3.0, 1.0, -1.0};
    constexpr StaticCurve curve = makeStaticCurve(-80, -78, entries, -1.0);
    EXPECT_EQ(curve.lookup(-90.0), 0.0);
    EXPECT_EQ(curve.lookup(-79.5), 0.0);  // -1 by interpolation
    EXPECT_EQ(curve.lookup(-79.0), 1.0);
    EXPECT_EQ(curve.lookup(45.0), 0.0);  // the falling tail
}

// Nine values make whole vectors and a partial one on every instruction set.
TEST(LevelTest, MeasuresPeaksInDbWithASilentFloorAndTurnsReductionsIntoGains) {
    // Through a curve that reads back its input (level + 80 dB), lifted by 150 dB so that even the
    // silent floor lands on it.
    std::array<double, StaticCurve::kEntries> identity{};
    for (int i = 0; i < StaticCurve::kEntries; ++i)
        identity[i] = i;
    const double peaks[] = {1.0, 0.5, 1e-10, 0.0, 2e-10, 4.0, 1e-3, 0.999, 1e-3};
    const double* peakChannel[] = {peaks};
    double levels[9];
    curveTargets(identity.data(), peakChannel, 1, 100.0, 50.0, levels, 9);
    for (int i = 0; i < 9; ++i) {
        if (peaks[i] <= 1e-10)
            EXPECT_EQ(levels[i] - 230.0, -200.0) << peaks[i];
        else
            EXPECT_NEAR(levels[i] - 230.0, 20.0 * std::log10(peaks[i]), 1e-12) << peaks[i];
    }
    EXPECT_EQ(levels[0], 230.0);

    const double reductions[] = {0.0, 20.0, 6.0, 0.5, 40.0, 100.0, 3.0, 1e-9, 60.0};
    double gains[9];
    reductionGains(reductions, gains, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(gains[i], std::pow(10.0, -reductions[i] / 20.0), 1e-15 * gains[i]) << reductions[i];
    EXPECT_EQ(gains[0], 1.0);

    // A frame's level is that of its largest magnitude over the channels; NaNs do not count.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double left[] = {0.5, -0.25, 0.0, nan, 0.1, nan};
    const double right[] = {-0.75, 0.125, -0.0, 0.5, nan, nan};
    const double framePeak[] = {0.75, 0.25, 0.0, 0.5, 0.1, 0.0};
    const double* channels[] = {left, right};
    double frameLevels[6];
    curveTargets(identity.data(), channels, 2, 100.0, 50.0, frameLevels, 6);
    for (int k = 0; k < 6; ++k) {
        const double* peakOnly[] = {&framePeak[k]};
        double expected = 0.0;
        curveTargets(identity.data(), peakOnly, 1, 100.0, 50.0, &expected, 1);
        EXPECT_EQ(frameLevels[k], expected) << k;
    }
}

// ---- knob tables ----------------------------------------------------------------------------

TEST(KnobTableTest, InterpolatesSevenAndElevenPointTables) {
    const KnobTable7 seven = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0};
    EXPECT_EQ(interpolateLinear(seven, 1.0), 1.0);
    EXPECT_EQ(interpolateLinear(seven, 7.0), 64.0);
    EXPECT_EQ(interpolateLinear(seven, 2.5), 3.0);
    EXPECT_NEAR(interpolateGeometric(seven, 2.5), std::sqrt(8.0), 1e-12);
    EXPECT_EQ(interpolateLinear(seven, 0.0), 1.0);  // clamped to 1..7
    EXPECT_EQ(interpolateLinear(seven, 9.0), 64.0);
    EXPECT_EQ(interpolateLinear(seven, std::numeric_limits<double>::quiet_NaN()), 1.0);

    EXPECT_EQ(interpolateLinear(kr2b::kPeakReductionDb, 0.0), -200.0);
    EXPECT_EQ(interpolateLinear(kr2b::kPeakReductionDb, 10.0), 0.0);
    EXPECT_NEAR(interpolateLinear(kr2b::kPeakReductionDb, 5.5), (-20.1987 + -13.7041) / 2.0, 1e-12);
    EXPECT_EQ(interpolateLinear(krxt::kDriveDb, 5.0), 0.0);
    EXPECT_EQ(interpolateLinear(krxt::kDriveDb, 10.0), 17.25);
    EXPECT_EQ(interpolateLinear(krxt::kDriveDb, -3.0), -17.25);
}

// ---- detector -------------------------------------------------------------------------------

DetectorSettings settings(double attackMs, double kneeDb, double releaseMs, double slowDepth = 0.0) {
    return {attackMs, attackMs, 1.0, kneeDb, releaseMs, kneeDb, releaseMs, slowDepth, 500.0};
}

TEST(ReductionDetectorTest, ReachesAConstantTarget) {
    ReductionDetector detector;
    detector.setSampleRate(kRate);
    detector.configure(settings(1.0, 4.0, 50.0));
    double out = 0.0;
    for (int i = 0; i < 48000; ++i)
        out = stepDetector(detector, 12.5);
    EXPECT_NEAR(out, 12.5, 1e-12);  // the one-pole attack closes in
    for (int i = 0; i < 48000; ++i)
        out = stepDetector(detector, 3.0);
    EXPECT_EQ(out, 3.0);  // the release snaps onto the target
}

TEST(ReductionDetectorTest, SmallKneeReleasesAtAConstantRateInDb) {
    // KR-40 "All" at "Release" 7: 0.235083 dB per 0.580075 ms, about 0.405 dB per millisecond.
    ReductionDetector detector;
    detector.setSampleRate(kRate);
    detector.configure(settings(1e-6, 0.235083, 0.580075));
    stepDetector(detector, 30.0);
    ASSERT_EQ(detector.output(), 30.0);
    double out = 0.0;
    for (int i = 0; i < 480; ++i)
        out = stepDetector(detector, 0.0);  // 10 ms
    EXPECT_NEAR(30.0 - out, 4.05, 0.01);
}

TEST(ReductionDetectorTest, LargeKneeReleasesExponentially) {
    ReductionDetector detector;
    detector.setSampleRate(kRate);
    detector.configure(settings(1e-6, 1e6, 100.0));
    stepDetector(detector, 20.0);
    double out = 0.0;
    for (int i = 0; i < 4800; ++i)
        out = stepDetector(detector, 0.0);  // one time constant
    EXPECT_NEAR(out, 20.0 * std::exp(-1.0), 1e-3);
}

TEST(ReductionDetectorTest, SlowAverageTakesItsDepthOffOnlyWhenSet) {
    ReductionDetector plain;
    ReductionDetector sagging;
    for (ReductionDetector* d : {&plain, &sagging})
        d->setSampleRate(kRate);
    plain.configure(settings(1.0, 4.0, 50.0, 0.0));
    sagging.configure(settings(1.0, 4.0, 50.0, 0.25));
    double outPlain = 0.0;
    double outSagging = 0.0;
    for (int i = 0; i < 5 * 48000; ++i) {
        outPlain = stepDetector(plain, 10.0);
        outSagging = stepDetector(sagging, 10.0);
    }
    EXPECT_NEAR(outPlain, 10.0, 1e-12);
    EXPECT_NEAR(outSagging, 7.5, 1e-3);
}

TEST(ReductionDetectorTest, ConfigureKeepsTheStateAndClearEmptiesIt) {
    ReductionDetector detector;
    detector.configure(settings(1e-6, 4.0, 50.0));
    stepDetector(detector, 6.0);
    detector.configure(settings(5.0, 4.0, 500.0));
    EXPECT_EQ(detector.output(), 6.0);
    detector.clear();
    EXPECT_EQ(detector.output(), 0.0);
    EXPECT_EQ(stepDetector(detector, 0.0), 0.0);
}

// ---- filters --------------------------------------------------------------------------------

double steadyAmplitude(BiquadBank& bank, double frequencyHz, int frames = 96000) {
    bank.clear();
    double largest = 0.0;
    for (int n = 0; n < frames; ++n) {
        const double y = bank.run(0, std::cos(2.0 * std::numbers::pi * frequencyHz * n / kRate));
        if (n >= frames / 2) largest = std::max(largest, std::abs(y));
    }
    return largest;
}

TEST(BiquadBankTest, ZeroDbPeakingIsTheIdentity) {
    const double frequencies[] = {20.0, 1000.0, 18420.0, 30000.0};
    const double qs[] = {0.005, 0.470226, 10.0};
    for (double f : frequencies) {
        for (double q : qs) {
            BiquadBank bank;
            bank.designPeaking(f, 0.0, q, kRate);
            for (int n = 0; n < 256; ++n) {
                const double x = std::sin(0.37 * n) * 0.8 + (n == 3 ? 1.0 : 0.0);
                ASSERT_EQ(bank.run(n % 8, x), x) << f << " Hz, Q " << q;
            }
        }
    }
}

TEST(BiquadBankTest, FrequenciesAboveTheLimitAreDesignedAtTheLimit) {
    BiquadBank limited;
    BiquadBank asked;
    limited.designHighShelf(0.49 * kRate, 6.0, 0.7, kRate);
    asked.designHighShelf(30000.0, 6.0, 0.7, kRate);
    for (int n = 0; n < 64; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        ASSERT_EQ(asked.run(0, x), limited.run(0, x));
    }
}

TEST(BiquadBankTest, VeryBroadPeakingKeepsUnitGainAtTheEdges) {
    BiquadBank bank;
    bank.designPeaking(1000.0, 6.0, 0.005, kRate);
    EXPECT_NEAR(steadyAmplitude(bank, 0.0), 1.0, 1e-6);
    EXPECT_NEAR(steadyAmplitude(bank, kRate / 2.0), 1.0, 1e-6);
    EXPECT_NEAR(steadyAmplitude(bank, 1000.0), dbToGain(6.0), 0.02);
}

TEST(BiquadBankTest, DesignsHaveTheirTextbookResponses) {
    BiquadBank lowPass;
    BiquadBank highPass;
    BiquadBank shelf;
    lowPass.designLowPass(1000.0, 0.7071, kRate);
    highPass.designHighPass(1000.0, 0.7071, kRate);
    shelf.designHighShelf(1000.0, 6.0, 0.7071, kRate);
    EXPECT_NEAR(steadyAmplitude(lowPass, 0.0), 1.0, 1e-9);
    EXPECT_NEAR(steadyAmplitude(lowPass, 1000.0), std::sqrt(0.5), 1e-3);
    EXPECT_LT(steadyAmplitude(lowPass, 12000.0), 0.01);
    EXPECT_NEAR(steadyAmplitude(highPass, 1000.0), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(steadyAmplitude(highPass, 20000.0), 1.0, 1e-3);
    EXPECT_NEAR(steadyAmplitude(shelf, 20.0), 1.0, 1e-3);
    EXPECT_NEAR(steadyAmplitude(shelf, 20000.0), dbToGain(6.0), 1e-2);
}

TEST(BiquadBankTest, SectionsKeepTheirOwnStatesAndClearEmptiesThem) {
    BiquadBank bank;
    bank.designLowPass(500.0, 0.7, kRate);
    bank.run(0, 1.0);
    EXPECT_EQ(bank.run(1, 0.0), 0.0);  // channel 1 has not seen channel 0's impulse
    EXPECT_NE(bank.run(0, 0.0), 0.0);
    bank.clear();
    EXPECT_EQ(bank.run(0, 0.0), 0.0);
}

TEST(FirstOrderTest, HighPassPassesNoDcAndLowPassPassesAllOfIt) {
    const double c = firstOrderCoefficient(kDcBlockerHz, kRate);
    EXPECT_EQ(c, std::exp(-2.0 * std::numbers::pi * 5.0 / kRate));
    OnePoleHighPass highPass;
    OnePoleLowPass lowPass;
    double high = 1.0;
    double low = 0.0;
    for (int n = 0; n < 10 * 48000; ++n) {
        high = highPass.run(0.5, c);
        low = lowPass.run(0.5, c);
    }
    EXPECT_LT(std::abs(high), 1e-12);
    EXPECT_NEAR(low, 0.5, 1e-12);
}

}  // namespace
