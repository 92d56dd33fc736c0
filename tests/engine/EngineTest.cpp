#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "engine/DynamicsEngine.h"
#include "engine/dsp/Level.h"
#include "tests/support/RealtimeWatch.h"

namespace {

using engine::DynamicsEngine;
using engine::EngineParams;
using engine::dsp::dbToGain;

constexpr double kRate = 48000.0;
constexpr int kFadeFrames = 960;  // 20 ms

struct Signal {
    std::vector<double> left;
    std::vector<double> right;
    std::size_t size() const { return left.size(); }
};

Signal sine(double frequencyHz, double amplitude, int frames) {
    Signal s{std::vector<double>(frames), std::vector<double>(frames)};
    for (int n = 0; n < frames; ++n) {
        s.left[n] = amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * n / kRate);
        s.right[n] = amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * 1.01 * n / kRate + 0.5);
    }
    return s;
}

struct BlockReport {
    double left;
    double right;
};

// One engine driven the way the plug-in's driver drives it: a snapshot, then a block.
class EngineRig {
public:
    explicit EngineRig(double rate = kRate) : engine_(std::make_unique<DynamicsEngine>()) { engine_->reset(rate); }

    DynamicsEngine& engine() { return *engine_; }

    // Processes `signal` in place in host blocks of `blockFrames` with the same snapshot each block,
    // with the channels of `key` (as long as the signal) on the key input.
    std::vector<BlockReport> run(Signal& signal, const EngineParams& params, int blockFrames = 512,
                                 const Signal* key = nullptr, int keyChannels = 2) {
        std::vector<BlockReport> reports;
        for (std::size_t offset = 0; offset < signal.size(); offset += blockFrames) {
            const int n = static_cast<int>(std::min<std::size_t>(blockFrames, signal.size() - offset));
            double* channels[2] = {signal.left.data() + offset, signal.right.data() + offset};
            const double* keyed[2] = {};
            if (key) keyed[0] = key->left.data() + offset, keyed[1] = key->right.data() + offset;
            engine_->updateParameters(params);
            engine_->process(channels, channels, 2, n, {key ? keyed : nullptr, key ? keyChannels : 0});
            reports.push_back({engine_->leftStageReductionDb(), engine_->rightStageReductionDb()});
        }
        return reports;
    }

private:
    std::unique_ptr<DynamicsEngine> engine_;
};

EngineParams compressing() {
    EngineParams p;
    p.driveDb = 12.0;
    p.peakReduction = 8.0;
    p.xtDrive = 8.0;
    return p;
}

Signal slice(const Signal& s, std::size_t from, std::size_t to) {
    return {{s.left.begin() + from, s.left.begin() + to}, {s.right.begin() + from, s.right.begin() + to}};
}

void expectBitIdentical(const Signal& a, const Signal& b) {
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.size() * sizeof(double)), 0);
}

double largestStep(const Signal& s, std::size_t from, std::size_t to) {
    double largest = 0.0;
    for (std::size_t n = std::max<std::size_t>(from, 1); n < to; ++n) {
        largest = std::max(largest, std::abs(s.left[n] - s.left[n - 1]));
        largest = std::max(largest, std::abs(s.right[n] - s.right[n - 1]));
    }
    return largest;
}

// ---- start-up, gains, mix -------------------------------------------------------------------

TEST(DynamicsEngineTest, FirstBlockAfterResetStartsAtItsTargets) {
    EngineParams p;
    p.inputDb = 6.0;
    p.outputDb = -6.0;
    p.mix = 0.0;
    for (int round = 0; round < 2; ++round) {  // a second reset arms the snap again
        EngineRig rig;
        Signal signal = sine(440.0, 0.5, 256);
        const Signal input = signal;
        if (round == 1) {
            EngineParams other;
            rig.run(signal, other);
            signal = input;
            rig.engine().reset(kRate);
        }
        rig.run(signal, p);
        // "Mix" 0: the raw input times the output gain, without input or auto gain, from frame 0.
        for (std::size_t n = 0; n < signal.size(); ++n)
            ASSERT_EQ(signal.left[n], input.left[n] * dbToGain(-6.0)) << n;
    }
}

// Pink-like noise from the first sample, peaking at `peak`.
Signal loudNoise(int frames, double peak) {
    Signal s{std::vector<double>(frames), std::vector<double>(frames)};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double largest = 0.0;
    for (int n = 0; n < frames; ++n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double white = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        s.left[n] = b0 + b1 + b2 + white * 0.1848;
        s.right[n] = 0.8 * s.left[n] + 0.2 * white;
        largest = std::max({largest, std::abs(s.left[n]), std::abs(s.right[n])});
    }
    for (int n = 0; n < frames; ++n) {
        s.left[n] *= peak / largest;
        s.right[n] *= peak / largest;
    }
    return s;
}

double peakOf(const Signal& s, std::size_t from, std::size_t to) {
    double peak = 0.0;
    for (std::size_t n = from; n < to; ++n)
        peak = std::max({peak, std::abs(s.left[n]), std::abs(s.right[n])});
    return peak;
}

struct StartCase {
    const char* name;
    std::function<void(EngineParams&)> set;
};

// After a reset the detectors start from rest, so a make-up gain applied at once would lift
// uncompressed audio by its whole amount. It glides in over its 50 ms instead and, once there,
// the output is the auto-gain-off output times the make-up gain.
TEST(DynamicsEngineTest, MakeUpGainGlidesInFromUnityAfterReset) {
    const StartCase cases[] = {
        {"Peak Reduction 6", [](EngineParams& p) { p.peakReduction = 6.0; }},
        {"Peak Reduction 8", [](EngineParams& p) { p.peakReduction = 8.0; }},
        {"Peak Reduction 10", [](EngineParams& p) { p.peakReduction = 10.0; }},
        {"Limit 6",
         [](EngineParams& p) {
             p.peakReduction = 6.0;
             p.kr2bLimit = true;
         }},
        {"Limit 10",
         [](EngineParams& p) {
             p.peakReduction = 10.0;
             p.kr2bLimit = true;
         }},
        {"Drive 12", [](EngineParams& p) { p.driveDb = 12.0; }},
        {"Drive 18 and Peak Reduction 6",
         [](EngineParams& p) {
             p.driveDb = 18.0;
             p.peakReduction = 6.0;
         }},
        {"Drive 24", [](EngineParams& p) { p.driveDb = 24.0; }},
        {"KR-XT Drive 6",
         [](EngineParams& p) {
             p.leftModelXt = true;
             p.xtDrive = 6.0;
         }},
        {"KR-XT Drive 10",
         [](EngineParams& p) {
             p.leftModelXt = true;
             p.xtDrive = 10.0;
         }},
        {"KR-XT Drive 8, Limit 8",
         [](EngineParams& p) {
             p.leftModelXt = true;
             p.xtDrive = 8.0;
             p.peakReduction = 8.0;
             p.kr2bLimit = true;
         }},
    };
    constexpr int kFrames = 72000;
    constexpr std::size_t kFirst50Ms = 2400;
    constexpr std::size_t kOneSecond = 48000;
    const Signal input = loudNoise(kFrames, dbToGain(-6.3));
    const double inputPeak = peakOf(input, 0, kFrames);
    for (const StartCase& c : cases) {
        for (bool kr2bFirst : {false, true}) {
            EngineParams p;
            c.set(p);
            p.kr2bFirst = kr2bFirst;
            Signal output = input;
            EngineRig rig;
            rig.run(output, p);
            const double makeUp = dbToGain(rig.engine().autoGainDb());
            ASSERT_GT(makeUp, dbToGain(6.0)) << c.name << " must ask for a large make-up gain";
            // Some settings are louder than the input once settled (KR-2B "Limit" 6 by 6 dB on this
            // noise); the start must not be louder than either.
            const double settledPeak = peakOf(output, kOneSecond, kFrames);
            EXPECT_LE(peakOf(output, 0, kFirst50Ms), std::max(inputPeak * dbToGain(3.0), settledPeak))
                << c.name << (kr2bFirst ? ", KR-2B first" : "");

            EngineParams off = p;
            off.autoGain = false;
            Signal plain = input;
            EngineRig().run(plain, off);
            const double bound = peakOf(output, 0, kFrames) * dbToGain(-140.0);
            for (std::size_t n = kOneSecond; n < input.size(); ++n) {
                ASSERT_NEAR(output.left[n], plain.left[n] * makeUp, bound) << c.name << " at " << n;
                ASSERT_NEAR(output.right[n], plain.right[n] * makeUp, bound) << c.name << " at " << n;
            }
        }
    }
}

TEST(DynamicsEngineTest, AutoGainFollowsTheStaticEstimates) {
    DynamicsEngine engine;
    engine.reset(kRate);
    EngineParams p;
    p.leftEnabled = false;
    p.kr2bEnabled = false;
    engine.updateParameters(p);
    EXPECT_EQ(engine.autoGainDb(), 0.0);
    p.inputDb = 6.0;
    engine.updateParameters(p);
    EXPECT_EQ(engine.autoGainDb(), -6.0);
    p.autoGain = false;
    engine.updateParameters(p);
    EXPECT_EQ(engine.autoGainDb(), 0.0);

    // KR-2B "Comp" at "Peak Reduction" 10 with the reference at -20 dB: 27.6684 dB.
    p = EngineParams{};
    p.inputDb = -10.0;
    p.leftEnabled = false;
    p.peakReduction = 10.0;
    engine.updateParameters(p);
    EXPECT_NEAR(engine.autoGainDb(), 0.97 * 27.6684 + 10.0, 1e-12);

    // KR-XT "Distortion" on where the curve gives 0: 0.97 x 1.8378 dB lower than with it off.
    p = EngineParams{};
    p.leftModelXt = true;
    p.kr2bEnabled = false;
    p.inputDb = -20.0;
    engine.updateParameters(p);
    const double off = engine.autoGainDb();
    p.xtDistortion = true;
    engine.updateParameters(p);
    EXPECT_NEAR(off - engine.autoGainDb(), 0.97 * 1.8378, 1e-12);
}

TEST(DynamicsEngineTest, AutoGainOrderFeedsTheFirstStagesReductionToTheSecond) {
    DynamicsEngine engine;
    engine.reset(kRate);
    EngineParams p;
    p.driveDb = 20.0;
    p.peakReduction = 9.0;
    p.inputDb = 0.0;
    engine.updateParameters(p);
    const double leftFirst = engine.autoGainDb();
    p.kr2bFirst = true;
    engine.updateParameters(p);
    EXPECT_NE(engine.autoGainDb(), leftFirst);
    EXPECT_GT(leftFirst, 0.0);
}

// ---- block structure ------------------------------------------------------------------------

TEST(DynamicsEngineTest, BlockOf100IsSubBlocksOf64And36WithMaximumReports) {
    const EngineParams p = compressing();
    EngineRig whole;
    EngineRig split;
    Signal warm = sine(200.0, 0.8, 4800);
    Signal warmCopy = warm;
    whole.run(warm, p);
    split.run(warmCopy, p);

    Signal a = sine(60.0, 1.0, 100);
    Signal b = a;
    const auto wholeReports = whole.run(a, p, 100);
    Signal first = slice(b, 0, 64);
    Signal second = slice(b, 64, 100);
    const auto firstReports = split.run(first, p, 64);
    const auto secondReports = split.run(second, p, 36);

    expectBitIdentical(slice(a, 0, 64), first);
    expectBitIdentical(slice(a, 64, 100), second);
    EXPECT_EQ(wholeReports[0].left, std::max(firstReports[0].left, secondReports[0].left));
    EXPECT_EQ(wholeReports[0].right, std::max(firstReports[0].right, secondReports[0].right));
    EXPECT_GT(wholeReports[0].left, 0.0);
}

// Short blocks run one sub-block at a time, longer ones overlap their sub-blocks (halves, up to
// two sub-blocks' length): with settings that stand still, the output and the reports are the same
// bit for bit however the host cuts its blocks.
TEST(DynamicsEngineTest, EveryBlockSizeGivesTheSameOutputBitForBit) {
    const Signal input = sine(90.0, 0.9, 2400);
    for (int setting = 0; setting < 4; ++setting) {
        EngineParams p = compressing();
        p.leftModelXt = setting % 2 == 1;
        p.kr2bFirst = setting >= 2;
        p.xtDistortion = p.xtWarmth = p.leftModelXt;
        const auto render = [&](int blockFrames, double* largestLeft) {
            EngineRig rig;
            Signal s = input;
            for (const BlockReport& report : rig.run(s, p, blockFrames))
                *largestLeft = std::max(*largestLeft, report.left);
            return s;
        };
        double frameByFrameLargest = 0.0;
        const Signal frameByFrame = render(1, &frameByFrameLargest);
        for (int blockFrames : {16, 47, 48, 49, 50, 60, 64, 65, 100, 512}) {
            SCOPED_TRACE(testing::Message() << "setting " << setting << ", blocks of " << blockFrames);
            double largest = 0.0;
            expectBitIdentical(frameByFrame, render(blockFrames, &largest));
            EXPECT_EQ(largest, frameByFrameLargest);
        }
    }
}

TEST(DynamicsEngineTest, ChannelsBeyondTwoPassThroughAndInPlaceMatchesSeparateBuffers) {
    const EngineParams p = compressing();
    Signal main = sine(300.0, 0.9, 512);
    std::vector<double> third(512);
    std::vector<double> fourth(512);
    for (int n = 0; n < 512; ++n) {
        third[n] = std::cos(0.01 * n);
        fourth[n] = -0.25 * n / 512.0;
    }

    DynamicsEngine inPlace;
    DynamicsEngine separate;
    for (DynamicsEngine* e : {&inPlace, &separate}) {
        e->reset(kRate);
        e->updateParameters(p);
    }
    Signal io = main;
    std::vector<double> thirdIo = third;
    std::vector<double> fourthIo = fourth;
    double* ioChannels[4] = {io.left.data(), io.right.data(), thirdIo.data(), fourthIo.data()};
    inPlace.process(ioChannels, ioChannels, 4, 512);

    Signal out{std::vector<double>(512), std::vector<double>(512)};
    std::vector<double> thirdOut(512);
    std::vector<double> fourthOut(512);
    const double* in[4] = {main.left.data(), main.right.data(), third.data(), fourth.data()};
    double* outChannels[4] = {out.left.data(), out.right.data(), thirdOut.data(), fourthOut.data()};
    separate.process(in, outChannels, 4, 512);

    expectBitIdentical(io, out);
    EXPECT_EQ(thirdOut, third);
    EXPECT_EQ(fourthOut, fourth);
    EXPECT_EQ(thirdIo, third);
    EXPECT_NE(out.left, main.left);
}

TEST(DynamicsEngineTest, NothingToProcessLeavesTheReportsAtZero) {
    EngineRig rig;
    Signal s = sine(100.0, 1.0, 512);
    rig.run(s, compressing());
    ASSERT_GT(rig.engine().leftStageReductionDb(), 0.0);
    double* channels[2] = {s.left.data(), s.right.data()};
    const Signal before = s;
    for (auto [count, frames] : {std::pair{0, 512}, std::pair{-1, 512}, std::pair{2, 0}, std::pair{2, -5}}) {
        rig.engine().process(channels, channels, count, frames);
        EXPECT_EQ(rig.engine().leftStageReductionDb(), 0.0);
        EXPECT_EQ(rig.engine().rightStageReductionDb(), 0.0);
    }
    expectBitIdentical(s, before);
}

// Mono fills both lanes of each model's pair in the vector passes; on every instruction set.
TEST(DynamicsEngineTest, MonoIsProcessedLikeEitherChannelOfIdenticalStereo) {
    EngineParams xt = compressing();
    xt.leftModelXt = true;
    xt.xtSaturation = true;
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
        for (const EngineParams& p : {compressing(), xt}) {
            Signal stereo = sine(150.0, 0.7, 2048);
            stereo.right = stereo.left;
            std::vector<double> mono = stereo.left;
            EngineRig rig;
            rig.run(stereo, p);
            DynamicsEngine engine;
            engine.reset(kRate);
            for (int offset = 0; offset < 2048; offset += 512) {
                double* channel[1] = {mono.data() + offset};
                engine.updateParameters(p);
                engine.process(channel, channel, 1, 512);
            }
            EXPECT_EQ(mono, stereo.left) << hwy::TargetName(target);
        }
    }
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

TEST(DynamicsEngineTest, SilenceInGivesSilenceOutInEveryConfiguration) {
    EngineParams xt = compressing();
    xt.leftModelXt = true;
    xt.xtDistortion = xt.xtSaturation = xt.xtWarmth = true;
    xt.kr2bLimit = true;
    EngineParams swapped = compressing();
    swapped.kr2bFirst = true;
    swapped.inputDb = 12.0;
    swapped.mix = 0.5;
    for (const EngineParams& p : {compressing(), xt, swapped}) {
        EngineRig rig;
        Signal silence{std::vector<double>(4096, 0.0), std::vector<double>(4096, 0.0)};
        rig.run(silence, p);
        EngineParams flipped = p;
        flipped.kr2bFirst = !p.kr2bFirst;
        flipped.leftModelXt = !p.leftModelXt;
        rig.run(silence, flipped);  // crossfades running
        for (std::size_t n = 0; n < silence.size(); ++n) {
            ASSERT_EQ(silence.left[n], 0.0) << n;
            ASSERT_EQ(silence.right[n], 0.0) << n;
        }
        EXPECT_EQ(rig.engine().leftStageReductionDb(), 0.0);
    }
}

// ---- bypasses -------------------------------------------------------------------------------

TEST(DynamicsEngineTest, GlobalBypassPassesInputBitForBitAndComesBackFromRest) {
    EngineParams on = compressing();
    EngineParams off = on;
    off.active = false;

    EngineRig rig;
    // Long enough for the make-up gain to finish gliding in after the reset.
    Signal warm = sine(120.0, 0.9, 72000);
    rig.run(warm, on);
    Signal bypassed = sine(120.0, 0.9, 4800);
    const Signal input = bypassed;
    const auto reports = rig.run(bypassed, off, 64);
    // The fade ends within 20 ms; from the next sub-block on the output is the input.
    const std::size_t settled = kFadeFrames + 64;
    expectBitIdentical(slice(bypassed, settled, input.size()), slice(input, settled, input.size()));
    EXPECT_EQ(reports.back().left, 0.0);
    EXPECT_EQ(reports.back().right, 0.0);
    EXPECT_GT(reports.front().left, 0.0);

    // Back on: the compressors start from rest, exactly like an engine that was never warm.
    EngineRig fresh;
    Signal freshBypassed = sine(120.0, 0.9, 4800);
    fresh.run(freshBypassed, off, 64);
    Signal after = sine(1000.0, 0.6, 4800);
    Signal freshAfter = after;
    rig.run(after, on, 64);
    fresh.run(freshAfter, on, 64);
    expectBitIdentical(after, freshAfter);
}

TEST(DynamicsEngineTest, StageBypassFadesTheStageAndItsReportOver20Ms) {
    EngineParams p = compressing();
    p.driveDb = 24.0;
    EngineRig rig;
    Signal warm = sine(200.0, 0.8, 9600);
    rig.run(warm, p);
    p.leftEnabled = false;
    Signal fade = sine(200.0, 0.8, 2 * kFadeFrames);
    const auto reports = rig.run(fade, p, 64);
    EXPECT_GT(reports[0].left, 10.0);  // a fade, not a cut
    for (std::size_t i = 1; i < kFadeFrames / 64; ++i)
        EXPECT_LT(reports[i].left, reports[i - 1].left) << i;
    EXPECT_EQ(reports[kFadeFrames / 64].left, 0.0);
    EXPECT_GT(reports.back().right, 0.0);
}

// ---- no clicks ------------------------------------------------------------------------------

struct SwitchCase {
    const char* name;
    std::function<void(EngineParams&)> change;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// A switch mid-signal must not step further than the steady outputs before and after it do, plus
// the slope of a 20 ms fade between them; a hard cut would jump by their whole difference. A low
// tone keeps the steady steps small; auto gain is off because its 50 ms glide lags the 20 ms fades
// on purpose.
TEST_P(SwitchTest, SwitchingMidSignalMakesNoClick) {
    EngineParams before = compressing();
    before.autoGain = false;
    before.driveDb = 20.0;
    before.peakReduction = 9.0;
    before.xtDrive = 9.0;
    before.xtRatioIndex = 3;
    EngineParams after = before;
    GetParam().change(after);

    const int lead = 24000;
    const int frames = lead + 4800;
    const Signal input = sine(30.0, 0.7, frames);
    // A quiet key, which the detectors hear only with "Key" at External.
    const Signal key = sine(40.0, 0.05, frames);
    Signal steadyBefore = input;
    Signal steadyAfter = input;
    EngineRig().run(steadyBefore, before, 512, &key);
    EngineRig().run(steadyAfter, after, 512, &key);
    Signal head = slice(input, 0, lead);
    Signal tail = slice(input, lead, frames);
    const Signal keyHead = slice(key, 0, lead);
    const Signal keyTail = slice(key, lead, frames);
    EngineRig rig;
    rig.run(head, before, 512, &keyHead);
    rig.run(tail, after, 512, &keyTail);

    double difference = 0.0;
    for (int n = lead; n < lead + kFadeFrames; ++n) {
        difference = std::max(difference, std::abs(steadyAfter.left[n] - steadyBefore.left[n]));
        difference = std::max(difference, std::abs(steadyAfter.right[n] - steadyBefore.right[n]));
    }
    const double steadyStep = std::max(largestStep(steadyBefore, lead, frames), largestStep(steadyAfter, lead, frames));
    const double allowed = 1.25 * steadyStep + 2.0 * difference / kFadeFrames;
    ASSERT_GT(difference, 3.0 * allowed) << "the two settings must sound different for this test to mean anything";
    Signal joined = head;
    joined.left.insert(joined.left.end(), tail.left.begin(), tail.left.end());
    joined.right.insert(joined.right.end(), tail.right.begin(), tail.right.end());
    EXPECT_LE(largestStep(joined, lead - 1, frames), allowed);
}

INSTANTIATE_TEST_SUITE_P(DynamicsEngine, SwitchTest,
                         ::testing::Values(SwitchCase{"Order", [](EngineParams& p) { p.kr2bFirst = true; }},
                                           SwitchCase{"LeftModel", [](EngineParams& p) { p.leftModelXt = true; }},
                                           SwitchCase{"Kr2bMode", [](EngineParams& p) { p.kr2bLimit = true; }},
                                           SwitchCase{"LeftBypass", [](EngineParams& p) { p.leftEnabled = false; }},
                                           SwitchCase{"Kr2bBypass", [](EngineParams& p) { p.kr2bEnabled = false; }},
                                           SwitchCase{"Bypass", [](EngineParams& p) { p.active = false; }},
                                           SwitchCase{"Key", [](EngineParams& p) { p.externalKey = true; }},
                                           SwitchCase{"XtSwitches",
                                                      [](EngineParams& p) {
                                                          p.leftModelXt = true;
                                                          p.xtDistortion = p.xtSaturation = p.xtWarmth = true;
                                                      }}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DynamicsEngineTest, OrderSwitchedBackMidFadeReversesSmoothly) {
    EngineParams a = compressing();
    a.driveDb = 20.0;
    a.peakReduction = 9.0;
    EngineParams b = a;
    b.kr2bFirst = true;
    EngineRig rig;
    const Signal input = sine(80.0, 0.7, 24000 + 512 + 4800);
    Signal head = slice(input, 0, 24000);
    Signal mid = slice(input, 24000, 24512);
    Signal back = slice(input, 24512, input.size());
    rig.run(head, a);
    rig.run(mid, b, 64);  // halfway through the 20 ms fade
    rig.run(back, a, 64);
    Signal all = head;
    for (const Signal* s : {&mid, &back}) {
        all.left.insert(all.left.end(), s->left.begin(), s->left.end());
        all.right.insert(all.right.end(), s->right.begin(), s->right.end());
    }
    const double steady = largestStep(all, 12000, 24000);
    EXPECT_LE(largestStep(all, 23999, all.size()), 1.25 * steady);
}

// ---- key input ------------------------------------------------------------------------------

struct StageSetup {
    const char* name;
    std::function<void(EngineParams&)> set;
};

// Settings in which every stage that compresses hears the main input itself: the other stage is
// bypassed, and "Input" is 0 dB (the key never takes the input gain).
const StageSetup kSingleStageSetups[] = {
    {"KR-40, mixed", [](EngineParams& p) { p.kr2bEnabled = false, p.mix = 0.5; }},
    {"KR-XT after a bypassed KR-2B",
     [](EngineParams& p) {
         p.kr2bEnabled = false;
         p.leftModelXt = true;
         p.xtSaturation = true;
         p.kr2bFirst = true;
     }},
    {"KR-2B Comp", [](EngineParams& p) { p.leftEnabled = false; }},
    {"KR-2B Limit after a bypassed KR-40",
     [](EngineParams& p) {
         p.leftEnabled = false;
         p.kr2bLimit = true;
         p.autoGain = false;
     }},
};

// The main input on the key input sounds as the stages' own inputs do.
TEST(DynamicsEngineKeyTest, KeyEqualToTheInputSoundsLikeInternal) {
    for (const StageSetup& setup : kSingleStageSetups) {
        for (int blockFrames : {512, 100}) {
            EngineParams internal = compressing();
            internal.driveDb = 20.0;
            setup.set(internal);
            EngineParams external = internal;
            external.externalKey = true;
            const Signal input = loudNoise(24000, 0.8);
            Signal own = input;
            Signal keyed = input;
            const auto ownReports = EngineRig().run(own, internal, blockFrames);
            const auto keyedReports = EngineRig().run(keyed, external, blockFrames, &input);
            double largestDifference = 0.0;
            for (std::size_t n = 0; n < input.size(); ++n)
                largestDifference = std::max({largestDifference, std::abs(own.left[n] - keyed.left[n]),
                                              std::abs(own.right[n] - keyed.right[n])});
            EXPECT_LT(largestDifference, dbToGain(-140.0)) << setup.name << ", blocks of " << blockFrames;
            EXPECT_GT(std::max(ownReports.back().left, ownReports.back().right), 3.0) << setup.name;
            EXPECT_NEAR(ownReports.back().left, keyedReports.back().left, 1e-9) << setup.name;
            EXPECT_NEAR(ownReports.back().right, keyedReports.back().right, 1e-9) << setup.name;
        }
    }
}

// A quiet tone with a loud key: compressed while the key sounds, and not before, in every stage
// setup and both orders with both stages in.
TEST(DynamicsEngineKeyTest, LoudKeyDucksAQuietInput) {
    std::vector<StageSetup> setups(std::begin(kSingleStageSetups), std::end(kSingleStageSetups));
    setups.push_back({"both stages, KR-2B first", [](EngineParams& p) { p.kr2bFirst = true; }});
    setups.push_back({"both stages", [](EngineParams&) {}});
    const int half = 24000;
    const Signal tone = sine(220.0, 0.03, 2 * half);
    Signal key = loudNoise(2 * half, 0.9);
    std::fill_n(key.left.begin(), half, 0.0);
    std::fill_n(key.right.begin(), half, 0.0);
    for (const StageSetup& setup : setups) {
        EngineParams p = compressing();
        p.autoGain = false;
        p.externalKey = true;
        setup.set(p);
        Signal ducked = tone;
        const auto reports = EngineRig().run(ducked, p, 512, &key);
        EngineParams internal = p;
        internal.externalKey = false;
        Signal own = tone;
        EngineRig().run(own, internal, 512, &key);
        EXPECT_EQ(std::max(reports[half / 512 - 1].left, reports[half / 512 - 1].right), 0.0) << setup.name;
        EXPECT_GT(std::max(reports.back().left, reports.back().right), 6.0) << setup.name;
        // At least 3 dB below what the tone's own level makes of it (a mix of one half leaves
        // the dry half, 6 dB down, however hard the key presses).
        const double during = peakOf(ducked, 2 * half - 4800, 2 * half) / peakOf(own, 2 * half - 4800, 2 * half);
        EXPECT_LT(during, dbToGain(-3.0)) << setup.name;
    }
}

// With "Key" at External, a key that is missing, silent or not a number leaves the detectors in
// silence: the same output, no reduction reported. Audio after a poisoned key is what it would
// be after a silent one.
TEST(DynamicsEngineKeyTest, MissingSilentAndNonFiniteKeysCompressNothing) {
    EngineParams p = compressing();
    p.driveDb = 24.0;
    p.peakReduction = 10.0;
    p.externalKey = true;
    const Signal input = sine(220.0, 0.8, 9600);
    const Signal silentKey{std::vector<double>(9600, 0.0), std::vector<double>(9600, 0.0)};
    Signal reference = input;
    EngineRig silentRig;
    const auto reports = silentRig.run(reference, p, 512, &silentKey);
    EXPECT_EQ(reports.back().left, 0.0);
    EXPECT_EQ(reports.back().right, 0.0);
    const Signal follow = loudNoise(4800, 0.9);
    Signal referenceFollow = slice(input, 0, 4800);
    silentRig.run(referenceFollow, p, 512, &follow);

    const double poison[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300};
    for (double bad : poison) {
        const Signal badKey{std::vector<double>(9600, bad), std::vector<double>(9600, bad)};
        EngineRig rig;
        Signal out = input;
        rig.run(out, p, 512, &badKey);
        expectBitIdentical(out, reference);
        EXPECT_EQ(rig.engine().leftStageReductionDb(), 0.0) << bad;
        Signal after = slice(input, 0, 4800);
        rig.run(after, p, 512, &follow);
        expectBitIdentical(after, referenceFollow);
    }
    Signal unkeyed = input;
    EngineRig().run(unkeyed, p);
    expectBitIdentical(unkeyed, reference);
}

// A mono key is heard by both channels' detectors: the same as a stereo key of two copies.
TEST(DynamicsEngineKeyTest, MonoKeyFeedsBothChannels) {
    EngineParams p = compressing();
    p.externalKey = true;
    Signal key = loudNoise(9600, 0.9);
    key.right = key.left;
    Signal mono = sine(150.0, 0.3, 9600);
    Signal stereo = mono;
    EngineRig().run(mono, p, 512, &key, 1);
    EngineRig().run(stereo, p, 512, &key, 2);
    expectBitIdentical(mono, stereo);
}

// Silent input with a loud key: the engine stays awake and reports what the key causes, so that
// the input that follows is ducked from its first sample; with the key silent too, it rests.
TEST(DynamicsEngineKeyTest, KeyKeepsTheDetectorsAwakeWhileTheInputIsSilent) {
    EngineParams p = compressing();
    p.externalKey = true;
    const Signal key = loudNoise(48000, 0.9);
    Signal silence{std::vector<double>(48000, 0.0), std::vector<double>(48000, 0.0)};
    EngineRig rig;
    const auto reports = rig.run(silence, p, 512, &key);
    EXPECT_FALSE(rig.engine().atRest());
    EXPECT_GT(reports.back().left, 6.0);
    EXPECT_EQ(peakOf(silence, 0, silence.size()), 0.0);

    const Signal silentKey{std::vector<double>(48000 * 20, 0.0), std::vector<double>(48000 * 20, 0.0)};
    Signal quiet = silentKey;
    rig.run(quiet, p, 512, &silentKey);
    EXPECT_TRUE(rig.engine().atRest());
}

// ---- robustness -----------------------------------------------------------------------------

TEST(DynamicsEngineTest, NonFiniteInputIsSilenceAndTheEngineRecovers) {
    const EngineParams p = compressing();
    const Signal lead = sine(220.0, 0.8, 4800);
    const Signal follow = sine(330.0, 0.5, 4800);
    const double poison[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double bad : poison) {
        EngineRig poisoned;
        EngineRig silent;
        Signal a = lead;
        Signal b = lead;
        poisoned.run(a, p);
        silent.run(b, p);
        Signal badBlock{std::vector<double>(512, bad), std::vector<double>(512, bad)};
        Signal zeroBlock{std::vector<double>(512, 0.0), std::vector<double>(512, 0.0)};
        poisoned.run(badBlock, p);
        silent.run(zeroBlock, p);
        Signal c = follow;
        Signal d = follow;
        poisoned.run(c, p);
        silent.run(d, p);
        expectBitIdentical(badBlock, zeroBlock);
        expectBitIdentical(c, d);
        EXPECT_TRUE(std::isfinite(poisoned.engine().leftStageReductionDb()));
    }
}

TEST(DynamicsEngineTest, OverflowInsideAModelNeverReachesTheOutput) {
    EngineParams p = compressing();
    p.inputDb = 24.0;
    p.driveDb = 36.0;
    EngineRig rig;
    Signal huge{std::vector<double>(512, 1e306), std::vector<double>(512, -1e306)};
    rig.run(huge, p);
    for (double y : huge.left)
        ASSERT_TRUE(std::isfinite(y));
    Signal normal = sine(440.0, 0.5, 9600);
    rig.run(normal, p);
    double peak = 0.0;
    for (double y : normal.left) {
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::abs(y));
    }
    EXPECT_GT(peak, 0.01);
}

TEST(DynamicsEngineTest, ProcessAndUpdateAllocateNothing) {
    auto engine = std::make_unique<DynamicsEngine>();
    engine->reset(kRate);
    Signal s = sine(100.0, 0.9, 4096);
    double* channels[2] = {s.left.data(), s.right.data()};
    EngineParams p = compressing();
    // Silence in (a hit in its last block) and what comes out of it, apart.
    std::vector<std::vector<double>> quiet(4, std::vector<double>(512));
    const double* silentIn[2] = {quiet[0].data(), quiet[1].data()};
    double* silentOut[2] = {quiet[2].data(), quiet[3].data()};
    // Host blocks of every size, odd ones ending in a part vector.
    constexpr int kFrames[] = {512, 64, 48, 100, 32, 7, 4096, 57};
    testsupport::RealtimeWatch watch;
    for (int block = 0; block < 8; ++block) {
        p.kr2bFirst = block % 2 == 1;
        p.leftModelXt = block % 3 == 0;
        p.xtDistortion = block % 2 == 0;
        p.active = block != 5;
        engine->updateParameters(p);
        engine->process(channels, channels, 2, kFrames[block]);
    }
    // Once the crossfades stand still, blocks of 48 to 64 frames run in two overlapped halves.
    for (const int frames : {512, 512, 512, 64, 48, 56, 64})
        engine->process(channels, channels, 2, frames);
    // The key fading in and out, mono and stereo, and missing while External.
    const double* keyChannels[2] = {quiet[0].data(), s.left.data()};
    for (int block = 0; block < 6; ++block) {
        p.externalKey = block < 4;
        engine->updateParameters(p);
        engine->process(channels, channels, 2, 512, {block == 3 ? nullptr : keyChannels, 1 + block % 2});
    }
    p.externalKey = false;
    // Then silence until the engine rests, a block at rest, and a hit that wakes it.
    for (int block = 0; block < 20 * static_cast<int>(kRate) / 512 && !engine->atRest(); ++block) {
        engine->updateParameters(p);
        engine->process(silentIn, silentOut, 2, 512);
    }
    EXPECT_TRUE(engine->atRest());
    engine->process(silentIn, silentOut, 2, 512);
    quiet[1][300] = 0.5;
    engine->process(silentIn, silentOut, 2, 512);
    EXPECT_FALSE(engine->atRest());
    watch.stop();
    EXPECT_EQ(watch.allocations(), 0);
    EXPECT_EQ(watch.locks(), 0);

    // The watch does see allocations.
    std::vector<std::vector<double>> kept;
    testsupport::RealtimeWatch witness;
    kept.emplace_back(64, 1.0);
    EXPECT_GE(witness.allocations(), 1);
    EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
