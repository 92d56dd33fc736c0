// The engine under material no designer plans for: the KR-XT shapers driven far beyond their range,
// absurd input samples, and every parameter moving at random. The output must stay finite, bounded
// and, once the fault has passed, back on the clean render.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/DynamicsEngine.h"
#include "engine/Tail.h"
#include "engine/dsp/VectorMath.h"
#include "tests/engine/reference/DynamicsEngine.h"

namespace {

using engine::EngineParams;

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<double> left;
    std::vector<double> right;
    std::size_t size() const { return left.size(); }
};

Stereo silence(int frames) { return {std::vector<double>(frames), std::vector<double>(frames)}; }

Stereo sine(double amplitude, int frames, double frequencyHz = 440.0) {
    Stereo s = silence(frames);
    for (int n = 0; n < frames; ++n) {
        s.left[n] = amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * n / kRate);
        s.right[n] = amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * 1.01 * n / kRate + 0.5);
    }
    return s;
}

Stereo square(double amplitude, int frames) {
    Stereo s = silence(frames);
    for (int n = 0; n < frames; ++n)
        s.left[n] = s.right[n] = std::fmod(n * 100.0 / kRate, 1.0) < 0.5 ? amplitude : -amplitude;
    return s;
}

Stereo impulse(double amplitude, int frames) {
    Stereo s = silence(frames);
    s.left[100] = s.right[100] = amplitude;
    return s;
}

Stereo noise(double peak, int frames, std::uint64_t seed = 0x9E3779B97F4A7C15ull) {
    Stereo s = silence(frames);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> white(-peak, peak);
    for (int n = 0; n < frames; ++n) {
        s.left[n] = white(random);
        s.right[n] = white(random);
    }
    return s;
}

double peakOf(const Stereo& s) {
    double peak = 0.0;
    for (std::size_t n = 0; n < s.size(); ++n)
        peak = std::max({peak, std::abs(s.left[n]), std::abs(s.right[n])});
    return peak;
}

bool allFinite(const Stereo& s) {
    return std::all_of(s.left.begin(), s.left.end(), [](double x) { return std::isfinite(x); }) &&
           std::all_of(s.right.begin(), s.right.end(), [](double x) { return std::isfinite(x); });
}

template <typename Engine>
Stereo render(Engine& engine, const Stereo& input, const EngineParams& p, int blockFrames = 512) {
    Stereo out = input;
    engine.reset(kRate);
    for (std::size_t offset = 0; offset < input.size(); offset += blockFrames) {
        const int n = static_cast<int>(std::min<std::size_t>(blockFrames, input.size() - offset));
        double* channels[2] = {out.left.data() + offset, out.right.data() + offset};
        engine.updateParameters(p);
        engine.process(channels, channels, 2, n);
    }
    return out;
}

// ---- the KR-XT shapers ----------------------------------------------------------------------

struct ShaperSignal {
    const char* name;
    Stereo samples;
    bool inRange;  // keeps both shapers inside their range at every drive and ratio
};

// Every switch combination, drive and ratio on ordinary and hot material. Switched on, the two
// shapers in series raise the peak by at most 12 dB over the same settings with both off; on
// material that keeps them in range they sound as they always did (the reference engine).
TEST(EngineSafetyTest, KrxtShapersStayBoundedAndUnchangedInsideTheirRange) {
    constexpr int kFrames = 24000;
    const ShaperSignal signals[] = {
        {"sine -20 dBFS", sine(0.1, kFrames), true},
        {"sine -6 dBFS", sine(0.5, kFrames), false},
        {"sine 0 dBFS", sine(1.0, kFrames), false},
        {"full-scale square", square(1.0, kFrames), false},
        {"impulse", impulse(1.0, kFrames), false},
        {"noise +12 dBFS", noise(4.0, kFrames), false},
        // Where a search over tones, levels and settings found the largest raise (9.2 dB).
        {"30 Hz sine -9 dBFS", sine(0.355, kFrames, 30.0), false},
    };
    const struct {
        const char* name;
        bool saturation;
        bool distortion;
    } switches[] = {{"Saturation", true, false}, {"Distortion", false, true}, {"both", true, true}};

    auto fast = std::make_unique<engine::DynamicsEngine>();
    auto slow = std::make_unique<reference::DynamicsEngine>();
    double worstRaiseDb = -400.0;
    for (const ShaperSignal& signal : signals) {
        for (double drive : {0.0, 5.0, 10.0}) {
            for (int ratio = 0; ratio < 5; ++ratio) {
                EngineParams off;
                off.leftModelXt = true;
                off.autoGain = false;
                off.xtDrive = drive;
                off.xtRatioIndex = ratio;
                const double offPeak = peakOf(render(*fast, signal.samples, off));
                for (const auto& combination : switches) {
                    EngineParams on = off;
                    on.xtSaturation = combination.saturation;
                    on.xtDistortion = combination.distortion;
                    const std::string row = std::string(signal.name) + ", " + combination.name + ", drive " +
                                            std::to_string(drive) + ", ratio " + std::to_string(ratio);
                    const Stereo out = render(*fast, signal.samples, on);
                    ASSERT_TRUE(allFinite(out)) << row;
                    const double raiseDb = 20.0 * std::log10(peakOf(out) / offPeak);
                    EXPECT_LE(raiseDb, 12.0) << row;
                    worstRaiseDb = std::max(worstRaiseDb, raiseDb);
                    if (!signal.inRange) continue;
                    const Stereo expected = render(*slow, signal.samples, on);
                    double largest = 0.0;
                    for (std::size_t n = 0; n < out.size(); ++n)
                        largest = std::max({largest, std::abs(out.left[n] - expected.left[n]),
                                            std::abs(out.right[n] - expected.right[n])});
                    EXPECT_LE(largest, std::pow(10.0, -140.0 / 20.0) * peakOf(expected)) << row;
                }
            }
        }
    }
    std::printf("largest raise of the peak by the shapers: %.2f dB\n", worstRaiseDb);
}

// ---- the colour stages ----------------------------------------------------------------------

// The colour stages' polynomials at the most extreme gains, on material up to +24 dBFS, in both
// orders, with either left model (the KR-XT with every colour switch) and either KR-2B mode: each
// stage adds at most a bounded amount, so no peak comes out louder than the linear gains alone
// would make it (input, output and make-up gain). Unbounded, they multiplied up to the sixth
// power and reached +60 to +3000 dB beyond it. On ordinary material the stages sound as they
// always did (the reference tables): their inputs never reach the knees.
TEST(EngineSafetyTest, ColourStagesStayBoundedAtTheMostExtremeGains) {
    constexpr int kFrames = 24000;
    constexpr double kHot = 15.85;  // +24 dBFS
    const struct {
        const char* name;
        Stereo samples;
    } signals[] = {
        {"sine 0 dBFS", sine(1.0, kFrames)},
        {"sine +24 dBFS", sine(kHot, kFrames)},
        {"30 Hz sine +24 dBFS", sine(kHot, kFrames, 30.0)},
        {"square +24 dBFS", square(kHot, kFrames)},
        {"impulse +24 dBFS", impulse(kHot, kFrames)},
        {"noise +24 dBFS", noise(kHot, kFrames)},
    };
    auto fast = std::make_unique<engine::DynamicsEngine>();
    double worstDb = -400.0;
    for (const auto& signal : signals) {
        for (int variant = 0; variant < 8; ++variant) {
            EngineParams p;
            p.inputDb = 18.0;
            p.driveDb = 36.0;
            p.outputDb = 24.0;
            p.autoGain = true;
            p.ratioIndex = 4;
            p.peakReduction = 10.0;
            p.leftModelXt = variant & 1;
            p.xtDrive = 10.0;
            p.xtSaturation = p.xtDistortion = p.xtWarmth = p.leftModelXt;
            p.kr2bFirst = variant & 2;
            p.kr2bLimit = variant & 4;
            const Stereo out = render(*fast, signal.samples, p);
            const std::string row = std::string(signal.name) + (p.leftModelXt ? ", KR-XT" : ", KR-40") +
                                    (p.kr2bFirst ? ", KR-2B first" : "") + (p.kr2bLimit ? ", Limit" : ", Comp");
            ASSERT_TRUE(allFinite(out)) << row;
            const double linearDb =
                20.0 * std::log10(peakOf(signal.samples)) + p.inputDb + p.outputDb + fast->autoGainDb();
            const double beyondDb = 20.0 * std::log10(peakOf(out)) - linearDb;
            EXPECT_LE(beyondDb, 0.0) << row;
            worstDb = std::max(worstDb, beyondDb);
        }
    }
    std::printf("largest peak beyond the linear gains: %.2f dB\n", worstDb);
}

// ---- absurd input samples -------------------------------------------------------------------

// One sample far beyond anything audio (in one or both channels, from 64- or 32-bit buffers) in
// 0.25-level noise: within 50 ms the output is back within 1e-3 of the clean render, and once the
// engine's own tail has died, within -140 dB of its peak.
TEST(EngineSafetyTest, AnAbsurdSampleIsForgottenWithin50Ms) {
    constexpr int kSpikeAt = 24000;
    const int frames = kSpikeAt + static_cast<int>((engine::ringSeconds(kRate) + 0.2) * kRate);
    const std::size_t recovered = kSpikeAt + static_cast<std::size_t>(0.05 * kRate);
    const std::size_t tailDied = kSpikeAt + static_cast<std::size_t>(engine::ringSeconds(kRate) * kRate);
    EngineParams xtColours;
    xtColours.leftModelXt = true;
    xtColours.xtSaturation = xtColours.xtDistortion = xtColours.xtWarmth = true;
    xtColours.xtDrive = 7.0;
    xtColours.peakReduction = 6.0;
    EngineParams hardWorking;
    hardWorking.driveDb = 12.0;
    hardWorking.peakReduction = 8.0;
    hardWorking.kr2bLimit = true;
    hardWorking.kr2bFirst = true;
    const struct {
        const char* name;
        EngineParams params;
    } settings[] = {
        {"defaults", EngineParams{}}, {"KR-XT, every colour on", xtColours}, {"KR-40 into Limit", hardWorking}};

    auto engine = std::make_unique<engine::DynamicsEngine>();
    for (bool floats : {false, true}) {
        Stereo clean = noise(0.25, frames);
        // A 32-bit host hands over floats; its largest finite one is the largest spike.
        if (floats)
            for (auto* channel : {&clean.left, &clean.right})
                for (double& x : *channel)
                    x = static_cast<float>(x);
        for (const auto& setting : settings) {
            const Stereo expected = render(*engine, clean, setting.params);
            const double bound = std::pow(10.0, -140.0 / 20.0) * peakOf(expected);
            for (double spike : {1e3, 1e10, 1e20, 3.4e38}) {
                for (bool both : {false, true}) {
                    Stereo input = clean;
                    input.left[kSpikeAt] = spike;
                    if (both) input.right[kSpikeAt] = -spike;
                    const Stereo out = render(*engine, input, setting.params);
                    const std::string row = std::string(setting.name) + ", spike " + std::to_string(spike) +
                                            (both ? " in both channels" : " in the left channel") +
                                            (floats ? ", 32-bit" : ", 64-bit");
                    for (std::size_t n = 0; n < out.size(); ++n) {
                        // What a 32-bit host receives must be finite too.
                        ASSERT_TRUE(std::isfinite(static_cast<float>(out.left[n])) &&
                                    std::isfinite(static_cast<float>(out.right[n])))
                            << row << " at " << n;
                        const double difference = std::max(std::abs(out.left[n] - expected.left[n]),
                                                           std::abs(out.right[n] - expected.right[n]));
                        const double allowed = n >= tailDied ? bound : n >= recovered ? 1e-3 : HUGE_VAL;
                        ASSERT_LE(difference, allowed) << row << " at " << n;
                    }
                }
            }
        }
    }
}

// Up to the bound a sample is audio, however loud; beyond it, it is silence, like an infinity.
TEST(EngineSafetyTest, InputGuardAdmitsUpToItsBoundAndSilencesBeyond) {
    EXPECT_EQ(engine::dsp::admittedInput(engine::dsp::kLoudestInput), engine::dsp::kLoudestInput);
    EXPECT_EQ(engine::dsp::admittedInput(-engine::dsp::kLoudestInput), -engine::dsp::kLoudestInput);
    EXPECT_EQ(engine::dsp::admittedInput(std::nextafter(engine::dsp::kLoudestInput, 1e300)), 0.0);
    EXPECT_EQ(engine::dsp::admittedInput(std::numeric_limits<double>::quiet_NaN()), 0.0);

    EngineParams bypassed;
    bypassed.active = false;
    auto engine = std::make_unique<engine::DynamicsEngine>();
    Stereo input = silence(2048);
    input.left[1500] = engine::dsp::kLoudestInput;
    input.right[1500] = 1e6;
    const Stereo out = render(*engine, input, bypassed);
    EXPECT_EQ(out.left[1500], engine::dsp::kLoudestInput);
    EXPECT_EQ(out.right[1500], 0.0);
}

// ---- automation -----------------------------------------------------------------------------

// Every parameter (the KR-XT switches included) jumps at random, in and beyond its range, between
// host blocks of 1 and of 4096 frames, on loud noise with bursts up to the input bound: the output
// stays finite and within the output guard, and a 32-bit host receives no infinity.
TEST(EngineSafetyTest, RandomAutomationKeepsTheOutputFiniteAndBounded) {
    std::mt19937 random(20);
    const auto unit = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto flag = [&random] { return random() % 2 == 0; };
    for (int blockFrames : {1, 4096}) {
        auto engine = std::make_unique<engine::DynamicsEngine>();
        engine->reset(kRate);
        const int frames = blockFrames == 1 ? 48000 : 480000;
        Stereo signal = noise(1.0, frames, 0xC0FFEE);
        for (int n = 0; n < frames; ++n)
            if (n / 4800 % 3 == 1) {
                signal.left[n] *= engine::dsp::kLoudestInput;
                signal.right[n] *= 8.0;
            }
        for (int offset = 0; offset < frames; offset += blockFrames) {
            if (offset == 0 || random() % (blockFrames == 1 ? 97 : 2) == 0) {
                EngineParams p;
                p.inputDb = unit(-30.0, 30.0);
                p.driveDb = unit(-30.0, 40.0);
                p.ratioIndex = static_cast<int>(random() % 7) - 1;
                p.attack = unit(0.0, 8.0);
                p.release = unit(0.0, 8.0);
                p.leftEnabled = flag();
                p.peakReduction = unit(-1.0, 11.0);
                p.kr2bEnabled = flag();
                p.kr2bLimit = flag();
                p.kr2bFirst = flag();
                p.outputDb = unit(-30.0, 30.0);
                p.active = random() % 8 != 0;
                p.autoGain = flag();
                p.leftModelXt = flag();
                p.xtRatioIndex = static_cast<int>(random() % 7) - 1;
                p.xtDrive = unit(-1.0, 11.0);
                p.xtAttack = unit(-1.0, 11.0);
                p.xtRelease = unit(-1.0, 11.0);
                p.xtDistortion = flag();
                p.xtSaturation = flag();
                p.xtWarmth = flag();
                p.mix = unit(-0.2, 1.2);
                engine->updateParameters(p);
            }
            const int n = std::min(blockFrames, frames - offset);
            double* channels[2] = {signal.left.data() + offset, signal.right.data() + offset};
            engine->process(channels, channels, 2, n);
            for (int k = 0; k < n; ++k)
                for (double y : {channels[0][k], channels[1][k]})
                    ASSERT_TRUE(std::abs(y) <= engine::dsp::kLoudestOutput)
                        << "block of " << blockFrames << " at " << offset + k;
        }
    }
}

}  // namespace
