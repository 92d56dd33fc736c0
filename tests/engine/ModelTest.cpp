/*
 * Tests for the three compressor models: each test drives a model with generated signals through
 * the test-support process and measure calls, then checks its output, its reported gain reduction,
 * its static estimates and its detector settings. runModel does the shared work. It copies a mono
 * signal to both channels in 64-frame sub-blocks, lets the model process each block in place, and
 * gathers the output plus one reduction value per block. Every model gets reset(kRate) before it
 * processes anything. A model reused for another run gets clearState() first, so that its memory
 * does not carry over.
 */
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/Level.h"
#include "engine/models/Kr2bConstants.h"
#include "engine/models/Kr2bModel.h"
#include "engine/models/Kr40Constants.h"
#include "engine/models/Kr40Model.h"
#include "engine/models/KrxtModel.h"
#include "tests/engine/support/ModelRuns.h"

namespace {

using engine::dsp::dbToGain;
using engine::models::Kr2bModel;
using engine::models::Kr40Model;
using engine::models::KrxtModel;
using engine::test_support::measureKr2b;
using engine::test_support::measureKr2bModes;
using engine::test_support::processKr2b;
using engine::test_support::processKr40;
using engine::test_support::processKrxt;
namespace kr2b = engine::models::kr2b;

// Several tests hard-code this rate as 48 frames per millisecond or 48000 frames per second, so
// changing it breaks their arithmetic.
constexpr double kRate = 48000.0;
// The gain vectors are sized to this, and the recovery test converts times to sub-block indices by
// dividing by it.
constexpr int kFrames = 64;

// Feeds a model a stereo signal in 64-frame sub-blocks and collects what it returns.
struct ModelRun {
    std::vector<double> left;
    std::vector<double> right;
    std::vector<double> reductions;  // one per sub-block
    // Starts from 0.0, so an empty run gives 0 and a negative reduction (a gain) never shows in
    // the result.
    double largestReduction() const {
        double r = 0.0;
        for (double x : reductions)
            r = std::max(r, x);
        return r;
    }
};

template <typename Process>
ModelRun runModel(const std::vector<double>& input, Process&& process) {
    ModelRun run;
    // Reused across sub-blocks: a short last block overwrites only its first n frames, and only
    // those n are processed and copied out.
    std::array<std::array<double, kFrames>, 2> buffer{};
    for (std::size_t offset = 0; offset < input.size(); offset += kFrames) {
        // A 4800-sample input gives 75 full blocks; any remainder becomes one shorter final block.
        const int n = static_cast<int>(std::min<std::size_t>(kFrames, input.size() - offset));
        for (int k = 0; k < n; ++k)
            buffer[0][k] = buffer[1][k] = input[offset + k];
        double* channels[2] = {buffer[0].data(), buffer[1].data()};
        // The process callback works on the buffer in place and returns that sub-block's
        // reduction.
        run.reductions.push_back(process(channels, n));
        for (int k = 0; k < n; ++k) {
            run.left.push_back(buffer[0][k]);
            run.right.push_back(buffer[1][k]);
        }
    }
    return run;
}

// The length is truncated from seconds times kRate, and the phase starts at zero, so sample 0 is
// always 0.
std::vector<double> sine(double frequencyHz, double amplitude, double seconds) {
    std::vector<double> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * n / kRate);
    return x;
}

// Takes the first vector by value, appends the second to it and returns it.
std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ModelRun runKr40(Kr40Model& model, const std::vector<double>& input, double driveDb) {
    // A per-frame gain, constant over the block; kFrames entries cover the longest sub-block
    // runModel passes.
    const std::vector<double> gains(kFrames, dbToGain(driveDb));
    return runModel(input, [&](double* const* ch, int n) { return processKr40(model, ch, 2, n, gains.data()); });
}

ModelRun runKrxt(KrxtModel& model, const std::vector<double>& input) {
    // Reads the drive once when called, so setDrive must come before runKrxt; a later change does
    // not reach these gains.
    const std::vector<double> gains(kFrames, dbToGain(model.driveDb()));
    return runModel(input, [&](double* const* ch, int n) { return processKrxt(model, ch, 2, n, gains.data()); });
}

// The KR-2B path takes no per-frame drive gains.
ModelRun runKr2b(Kr2bModel& model, const std::vector<double>& input) {
    return runModel(input, [&](double* const* ch, int n) { return processKr2b(model, ch, 2, n); });
}

// An exact comparison: any nonzero sample, however small, fails it, while -0.0 compares equal to
// 0.0.
bool allZero(const std::vector<double>& x) {
    for (double v : x)
        if (v != 0.0) return false;
    return true;
}

// ---- all models -----------------------------------------------------------------------------

TEST(ModelTest, SilenceInGivesSilenceOutThroughEveryModelAndSwitch) {
    // 4800 samples is 0.1 s at 48 kHz.
    const std::vector<double> silence(4800, 0.0);
    Kr40Model kr40;
    kr40.reset(kRate);
    EXPECT_TRUE(allZero(runKr40(kr40, silence, 36.0).left));
    // Each mode gets its own freshly reset model.
    for (const kr2b::ModeConstants* mode : {&kr2b::kComp, &kr2b::kLimit}) {
        Kr2bModel model(*mode);
        model.reset(kRate);
        model.setPeakReduction(10.0);
        EXPECT_TRUE(allZero(runKr2b(model, silence).left));
    }
    KrxtModel krxt;
    krxt.reset(kRate);
    krxt.setSwitches(true, true, true);
    krxt.setDrive(10.0);
    EXPECT_TRUE(allZero(runKrxt(krxt, silence).left));
}

// ---- KR-40 ----------------------------------------------------------------------------------

TEST(Kr40ModelTest, FullScaleSineAtLowestDriveIsNotCompressed) {
    Kr40Model model;
    model.reset(kRate);
    for (int ratio = 0; ratio < 5; ++ratio) {
        model.setRatio(ratio);
        // The model is reused for all five ratios, so the previous ratio's envelope is cleared
        // first.
        model.clearState();
        // At -24 dB of drive, a full-scale sine must produce no reduction at all, and neither may
        // the static estimate for the same drive.
        EXPECT_EQ(runKr40(model, sine(1000.0, 1.0, 0.2), -24.0).largestReduction(), 0.0) << ratio;
        EXPECT_EQ(model.estimateReductionDb(0.0, -24.0), 0.0);
    }
}

TEST(Kr40ModelTest, RatioAllNeverExceedsItsCeiling) {
    Kr40Model model;
    model.reset(kRate);
    model.setRatio(4);
    model.setAttack(7.0);
    // Attack 7 at +36 dB drive pushes the detector as hard as possible, so the run should approach
    // the ceiling.
    const ModelRun run = runKr40(model, sine(200.0, 1.0, 0.5), 36.0);
    EXPECT_LE(run.largestReduction(), 32.8243);
    EXPECT_GT(run.largestReduction(), 32.0);
    EXPECT_EQ(model.estimateReductionDb(20.0, 36.0), 32.8243);
}

TEST(Kr40ModelTest, AttackSevenIsFasterThanAttackOneForEveryRatio) {
    // A single sub-block of tone, so the comparison shows how far each attack setting gets in one
    // block.
    const std::vector<double> burst = sine(1000.0, 1.0, 64.0 / kRate);
    for (int ratio = 0; ratio < 5; ++ratio) {
        Kr40Model slow;
        Kr40Model fast;
        // Both models are fresh in every iteration, so the two runs start from the same state.
        for (Kr40Model* m : {&slow, &fast}) {
            m->reset(kRate);
            m->setRatio(ratio);
        }
        slow.setAttack(1.0);
        fast.setAttack(7.0);
        EXPECT_LT(fast.detectorSettings().attack1Ms, slow.detectorSettings().attack1Ms) << ratio;
        EXPECT_LT(fast.detectorSettings().attack2Ms, slow.detectorSettings().attack2Ms) << ratio;
        EXPECT_GT(runKr40(fast, burst, 12.0).largestReduction(), runKr40(slow, burst, 12.0).largestReduction())
            << ratio;
        if (ratio == 0) {
            EXPECT_EQ(slow.detectorSettings().attack1Ms, 1.01564);
            EXPECT_NEAR(fast.detectorSettings().attack1Ms, 0.0707814, 1e-15);
        }
    }
}

// No reset is needed here: the detector settings follow from the knob setters alone.
TEST(Kr40ModelTest, KnobsBetweenPositionsInterpolateGeometricallyOrLinearly) {
    Kr40Model model;
    model.setRatio(0);
    model.setAttack(2.5);
    model.setRelease(2.5);
    const auto& s = model.detectorSettings();
    // Attack 2.5 lies halfway between positions 2 and 3, so times take the geometric mean, e.g.
    // sqrt(0.677247 × 0.444661) ≈ 0.5488 ms, while the blend takes the arithmetic mean, 0.746465.
    EXPECT_NEAR(s.attack1Ms, std::sqrt(0.677247 * 0.444661), 1e-12);
    EXPECT_NEAR(s.blend, (0.755001 + 0.737929) / 2.0, 1e-12);
    EXPECT_NEAR(s.knee1Db, std::sqrt(2.90796 * 2.71904), 1e-12);
    EXPECT_EQ(s.knee2Db, s.knee1Db);
    EXPECT_NEAR(s.release2Ms, std::sqrt(746.309 * 438.706), 1e-9);
    EXPECT_EQ(s.slowDepth, 0.00045679);
    EXPECT_EQ(s.slowMs, 11689.7);
}

TEST(Kr40ModelTest, DriveIsTakenOffAgainAtTheOutput) {
    // A quiet signal is not compressed at any drive; its level comes out unchanged apart from the
    // colour stage, which adds more harmonics the harder it is driven.
    const std::vector<double> quiet = sine(1000.0, 0.01, 0.2);
    for (double driveDb : {-24.0, 0.0, 12.0}) {
        Kr40Model model;
        model.reset(kRate);
        const ModelRun run = runKr40(model, quiet, driveDb);
        EXPECT_EQ(run.largestReduction(), 0.0);
        double peak = 0.0;
        // Only the second half is searched, so the onset transient does not count; the 5e-4
        // tolerance is 5 % of the amplitude.
        for (std::size_t n = quiet.size() / 2; n < quiet.size(); ++n)
            peak = std::max(peak, std::abs(run.left[n]));
        EXPECT_NEAR(peak, 0.01, 5e-4) << driveDb;
    }
}

// ---- KR-2B ----------------------------------------------------------------------------------

TEST(Kr2bModelTest, StatedReductionsAndLimits) {
    Kr2bModel comp(kr2b::kComp);
    Kr2bModel limit(kr2b::kLimit);
    for (Kr2bModel* m : {&comp, &limit}) {
        m->reset(kRate);
        m->setPeakReduction(10.0);
    }
    // An exact comparison, so the estimate has to return exactly this constant.
    EXPECT_EQ(comp.estimateReductionDb(-20.0), 27.6684);  // looks up -2.4 dB, where the curve is flat
    EXPECT_EQ(limit.estimateReductionDb(40.0), 36.243);
    // A real full-scale run must not exceed the limit mode's estimate at +40 dB.
    EXPECT_LE(runKr2b(limit, sine(500.0, 1.0, 1.0)).largestReduction(), 36.243);

    comp.setPeakReduction(5.5);
    // Peak reduction 5.5 lies between positions 5 and 6, so the threshold is their linear mean:
    // (-20.1987 - 13.7041) / 2 = -16.9514.
    EXPECT_NEAR(comp.peakReductionDb(), (-20.1987 + -13.7041) / 2.0, 1e-12);
}

TEST(Kr2bModelTest, PeakReductionZeroNeverReducesButStillColours) {
    Kr2bModel model(kr2b::kComp);
    model.reset(kRate);
    model.setPeakReduction(0.0);
    const std::vector<double> loud = sine(100.0, 1.0, 0.2);
    const ModelRun run = runKr2b(model, loud);
    EXPECT_EQ(run.largestReduction(), 0.0);
    double difference = 0.0;
    // Sample-by-sample against the input, so any colouring at all shows up even though nothing is
    // reduced.
    for (std::size_t n = 0; n < loud.size(); ++n)
        difference = std::max(difference, std::abs(run.left[n] - loud[n]));
    EXPECT_GT(difference, 0.01);
}

TEST(Kr2bModelTest, RecoversFastByMostOfItsDepthThenCreeps) {
    // "Comp": 86 % with 80.5 ms, the rest with 2.68 s. "Limit": 79 % with 61 ms, the rest with 0.98 s.
    struct Case {
        const kr2b::ModeConstants* mode;
        double fastShare;
        double fastMs;
        double slowMs;
    };
    for (const Case& c :
         {Case{&kr2b::kComp, 0.857631, 80.5333, 2679.44}, Case{&kr2b::kLimit, 0.787953, 61.0132, 981.957}}) {
        Kr2bModel model(*c.mode);
        model.reset(kRate);
        model.setPeakReduction(8.0);
        // 2 s of tone followed by 2 s of silence: 192000 samples, or 3000 sub-blocks.
        const ModelRun run = runKr2b(model, concat(sine(1000.0, 0.5, 2.0), std::vector<double>(2 * 48000, 0.0)));
        // 96000 / 64 - 1 = 1499, the last sub-block that still holds tone.
        const std::size_t burstEnd = 2 * 48000 / kFrames - 1;
        const double depth = run.reductions[burstEnd];
        ASSERT_GT(depth, 10.0);
        for (double afterMs : {300.0, 1000.0}) {
            // A two-part decay. For "Comp" at 300 ms: 0.857631·e^(-300/80.5333) +
            // 0.142369·e^(-300/2679.44) ≈ 0.021 + 0.127 ≈ 0.148 of the depth remains.
            const double expected =
                c.fastShare * std::exp(-afterMs / c.fastMs) + (1.0 - c.fastShare) * std::exp(-afterMs / c.slowMs);
            const double measured =
                run.reductions[burstEnd + static_cast<std::size_t>(afterMs * 48.0 / kFrames)] / depth;
            EXPECT_NEAR(measured, expected, 0.02) << afterMs;
        }
    }
}

// The two modes of a stage measure its input together, sharing one sidechain filter run while
// their filter memories agree; each must get exactly the targets it gets measuring alone, also
// once one of them has been cleared (after an overflow) and their memories differ.
TEST(Kr2bModelTest, MeasuringBothModesTogetherGivesEachItsOwnTargets) {
    Kr2bModel together[2] = {Kr2bModel(kr2b::kComp), Kr2bModel(kr2b::kLimit)};
    Kr2bModel alone[2] = {Kr2bModel(kr2b::kComp), Kr2bModel(kr2b::kLimit)};
    for (Kr2bModel* m : {&together[0], &together[1], &alone[0], &alone[1]}) {
        m->reset(kRate);
        m->setPeakReduction(7.0);
    }
    // 2400 samples of a loud treble tone, then 2400 of a quieter bass tone, so the sidechain
    // filters see very different content.
    const std::vector<double> input = concat(sine(3000.0, 0.9, 0.05), sine(60.0, 0.3, 0.05));
    Kr2bModel* pair[2] = {&together[0], &together[1]};
    // Only whole sub-blocks are measured: 4800 / 64 gives 75.
    for (std::size_t offset = 0; offset + kFrames <= input.size(); offset += kFrames) {
        // At block 20 the comp mode is cleared in both sets, so from then on its memory differs
        // from its partner's in the shared pair.
        if (offset == 20 * kFrames) {
            together[0].clearState();
            alone[0].clearState();
        }
        std::array<double, kFrames> left{};
        std::array<double, kFrames> right{};
        for (int k = 0; k < kFrames; ++k) {
            left[k] = input[offset + k];
            // The right channel is a scaled, inverted copy, so the two channels are not identical
            // in what is measured.
            right[k] = -0.5 * input[offset + k];
        }
        const double* channels[2] = {left.data(), right.data()};
        std::array<std::array<double, kFrames>, 2> targets{};
        double* targetRows[2] = {targets[0].data(), targets[1].data()};
        measureKr2bModes(pair, channels, 2, kFrames, targetRows);
        for (int mode = 0; mode < 2; ++mode) {
            std::array<double, kFrames> expected{};
            // The lone model measures the same channels after the pair, and the targets must match
            // bit for bit.
            measureKr2b(alone[mode], channels, 2, kFrames, expected.data());
            for (int k = 0; k < kFrames; ++k)
                ASSERT_EQ(targets[mode][k], expected[k]) << "mode " << mode << " at " << offset + k;
        }
    }
}

// ---- KR-XT ----------------------------------------------------------------------------------

TEST(KrxtModelTest, DriveTableAndColourGain) {
    EXPECT_EQ(KrxtModel::driveTableDb(5.0), 0.0);
    EXPECT_EQ(KrxtModel::driveTableDb(10.0), 17.25);
    // Drive 7.5 sits halfway between 5 and 10, so the table gives the linear midpoint of 0 and
    // 17.25 dB.
    EXPECT_NEAR(KrxtModel::driveTableDb(7.5), 8.625, 1e-12);
    EXPECT_NEAR(dbToGain(4.9), 1.758, 1e-3);
}

TEST(KrxtModelTest, RatioIndicesAndEstimates) {
    KrxtModel model;
    model.reset(kRate);
    model.setDrive(5.0);
    model.setRatio(4);  // "2" starts earliest
    EXPECT_EQ(model.estimateReductionDb(-31.0), 0.044);
    model.setRatio(3);  // "Nuke"
    EXPECT_EQ(model.estimateReductionDb(11.0), 31.9736);
    EXPECT_EQ(model.estimateReductionDb(-40.0), 0.0);
    model.setSwitches(true, false, false);
    // With a switch on, the estimate goes negative, i.e. a gain, and turning on all three adds a
    // further -0.460627 dB.
    EXPECT_EQ(model.estimateReductionDb(-40.0), -1.8378);
    model.setSwitches(true, true, true);
    EXPECT_EQ(model.estimateReductionDb(-40.0), -1.8378 - 0.460627);
    model.setDrive(10.0);
    model.setSwitches(false, false, false);
    // Drive 10 adds 17.25 dB before the curve, so an input 17.25 dB lower gives the same estimate
    // as 11 dB at drive 5.
    EXPECT_EQ(model.estimateReductionDb(11.0 - 17.25), 31.9736);

    // Both envelopes alike: geometric times, fixed knee and blend.
    model.setRatio(0);
    model.setAttack(2.5);
    // Release 10 is an end position, so it gives its table value with no interpolation.
    model.setRelease(10.0);
    const auto& s = model.detectorSettings();
    EXPECT_NEAR(s.attack1Ms, std::sqrt(0.514854 * 0.908749), 1e-12);
    EXPECT_EQ(s.attack2Ms, s.attack1Ms);
    EXPECT_NEAR(s.release1Ms, 578.227, 1e-9);
    EXPECT_EQ(s.release2Ms, s.release1Ms);
    // A blend of 0.999, a 1000 dB knee and a zero slow depth describe the KR-XT's fixed detector,
    // whatever the ratio.
    EXPECT_EQ(s.blend, 0.999);
    EXPECT_EQ(s.knee1Db, 1000.0);
    EXPECT_EQ(s.slowDepth, 0.0);
}

TEST(KrxtModelTest, DriveLiftsTheDetectorButNotTheOutputLevel) {
    const std::vector<double> quiet = sine(1000.0, 0.001, 0.1);
    KrxtModel low;
    KrxtModel high;
    for (KrxtModel* m : {&low, &high})
        m->reset(kRate);
    low.setDrive(5.0);
    high.setDrive(10.0);
    const ModelRun a = runKrxt(low, quiet);
    const ModelRun b = runKrxt(high, quiet);
    // At 0.001 amplitude neither drive compresses, so the outputs must agree to 1e-15: the drive
    // is taken off again after the detector.
    EXPECT_EQ(a.largestReduction(), 0.0);
    EXPECT_EQ(b.largestReduction(), 0.0);
    for (std::size_t n = 0; n < quiet.size(); ++n)
        ASSERT_NEAR(a.left[n], b.left[n], 1e-15);

    // The same signal 17.25 dB louder at drive 5 is what the detector hears at drive 10.
    KrxtModel reference;
    // This model gets no setDrive call, so it runs at its default drive.
    reference.reset(kRate);
    const std::vector<double> loud = sine(1000.0, 0.5, 0.1);
    std::vector<double> louder(loud.size());
    for (std::size_t n = 0; n < loud.size(); ++n)
        louder[n] = loud[n] * dbToGain(17.25);
    // The model has just processed the quiet signal, so its envelope is cleared first to match the
    // fresh reference.
    high.clearState();
    const ModelRun driven = runKrxt(high, loud);
    const ModelRun lifted = runKrxt(reference, louder);
    ASSERT_GT(driven.largestReduction(), 5.0);
    EXPECT_NEAR(driven.largestReduction(), lifted.largestReduction(), 1e-9);
}

TEST(KrxtModelTest, SwitchesFadeInOverTwentyMilliseconds) {
    const std::vector<double> signal = sine(300.0, 0.02, 0.1);  // below the curve: no reduction
    KrxtModel plain;
    KrxtModel switched;
    for (KrxtModel* m : {&plain, &switched})
        m->reset(kRate);
    switched.setSwitches(true, false, false);
    const ModelRun a = runKrxt(plain, signal);
    const ModelRun b = runKrxt(switched, signal);
    // Identical until the fade starts, then a gradual departure over 960 frames.
    double firstFrameDifference = std::abs(b.left[0] - a.left[0]);
    // The first 96 frames cover 2 ms, early in the 960-frame (20 ms) fade.
    double largestEarly = 0.0;
    for (int n = 0; n < 96; ++n)
        largestEarly = std::max(largestEarly, std::abs(b.left[n] - a.left[n]));
    double largestLate = 0.0;
    // From frame 2400 (50 ms) on, the fade has finished, so this is the full difference the switch
    // makes.
    for (std::size_t n = 2400; n < signal.size(); ++n)
        largestLate = std::max(largestLate, std::abs(b.left[n] - a.left[n]));
    // The first frame may differ by no more than 1/500 of the settled difference, so the switch
    // cannot jump in.
    EXPECT_LT(firstFrameDifference, largestLate / 500.0);
    EXPECT_LT(largestEarly * 5.0, largestLate);
}

}  // namespace
