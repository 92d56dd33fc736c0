// The engine against the reference copy of its scalar predecessor. The vector rewrite changes the
// order and the library of some floating-point operations, so its output may differ from the old
// one in the last bits; it must stay within -140 dB of the signal's peak (below 24-bit resolution)
// for every signal, setting, automation, sample rate and host block size.
//
// The one intended difference: the "KR-XT Saturation" and "KR-XT Distortion" shapers follow the
// reference only within their input range, beyond which the reference grows without bound. The
// scenarios that switch them on run at levels that keep them in range; what they do beyond it is
// held by the bounded-shaper tests of EngineSafetyTest.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "engine/DynamicsEngine.h"
#include "tests/engine/reference/DynamicsEngine.h"

namespace {

using engine::EngineParams;

const double kBound = std::pow(10.0, -140.0 / 20.0);

struct Stereo {
    std::vector<double> left;
    std::vector<double> right;
};

// The parameters for the host block that starts at `seconds`.
using Schedule = std::function<EngineParams(double seconds)>;
using Generator = std::function<Stereo(double rate, int frames)>;

std::uint64_t nextRandom(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

double white(std::uint64_t& state) {
    return static_cast<double>(nextRandom(state) >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}

// Loud noise with strong lows and a slowly swelling envelope.
Stereo swellingNoise(double rate, int frames) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    double low = 0.0;
    for (int n = 0; n < frames; ++n) {
        const double w = white(state);
        low = 0.98 * low + 0.02 * w;
        s.left[n] = 0.6 * w * std::sin(0.0007 * n * 48000.0 / rate) + 3.0 * low;
        s.right[n] = 0.5 * s.left[n] + 0.3 * w;
    }
    return s;
}

// A tone gliding from 20 Hz to 20 kHz, cut into bursts with silence between them, so that every
// detector attacks and releases fully, and the silent floor of the level measurement is crossed.
Stereo burstSweep(double rate, int frames) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    double phase = 0.0;
    for (int n = 0; n < frames; ++n) {
        const double t = n / rate;
        phase += 2.0 * std::numbers::pi * 20.0 * std::pow(1000.0, static_cast<double>(n) / frames) / rate;
        const bool on = std::fmod(t, 0.25) < 0.15;
        const double level = on ? (std::fmod(t, 0.5) < 0.25 ? 0.95 : 0.02) : 0.0;
        s.left[n] = level * std::sin(phase);
        s.right[n] = level * std::sin(phase + 0.3);
    }
    return s;
}

// Clicks, steps and near-silence: single full-scale samples, a DC step, and noise at 1e-9.
Stereo clicksAndSteps(double rate, int frames) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int n = 0; n < frames; ++n) {
        const double t = n / rate;
        double x = 1e-9 * white(state);
        if (n % static_cast<int>(rate * 0.037) == 0) x = n % 2 ? 1.0 : -1.0;
        if (t > 0.2 && t < 0.3) x += 0.7;
        s.left[n] = x;
        s.right[n] = t < 0.35 ? -x : 0.0;
    }
    return s;
}

// Music, nine seconds of digital silence (long enough for every memory to fade and the engine to
// come to rest), a full-scale hit with its tail, a short silence and music again.
constexpr double kSilenceStart = 0.3;
constexpr double kHitStart = 9.3;

Stereo musicWithSilences(double rate, int frames) {
    Stereo s = swellingNoise(rate, frames);
    std::uint64_t state = 0xD1B54A32D192ED03ull;
    for (int n = 0; n < frames; ++n) {
        const double t = n / rate;
        const bool music = t < kSilenceStart || t >= kHitStart + 0.2;
        const bool hit = t >= kHitStart && t < kHitStart + 0.05;
        if (hit) {
            s.left[n] = white(state);
            s.right[n] = -0.8 * s.left[n];
        } else if (!music) {
            s.left[n] = s.right[n] = 0.0;
        }
    }
    return s;
}

EngineParams compressing() {
    EngineParams p;
    p.inputDb = 3.0;
    p.driveDb = 12.0;
    p.peakReduction = 7.0;
    p.xtDrive = 7.0;
    return p;
}

struct Scenario {
    const char* name;
    Schedule schedule;
};

// Every model, ratio, switch and crossfade, with the knobs moving between host blocks.
const Scenario kScenarios[] = {
    {"Kr40RatiosAndKnobs",
     [](double t) {
         EngineParams p = compressing();
         p.ratioIndex = static_cast<int>(t * 10.0) % 5;
         p.attack = 1.0 + std::fmod(t * 13.0, 6.0);
         p.release = 7.0 - std::fmod(t * 7.0, 6.0);
         p.driveDb = 6.0 + 18.0 * t;
         return p;
     }},
    {"KrxtRatiosDriveAndSwitchFades",
     [](double t) {
         EngineParams p = compressing();
         p.inputDb = -24.0;  // keeps the shapers in range on every signal
         p.leftModelXt = true;
         p.xtRatioIndex = static_cast<int>(t * 9.0) % 5;
         p.xtDrive = 10.0 * t;
         p.xtAttack = std::fmod(t * 23.0, 10.0);
         p.xtRelease = 10.0 - std::fmod(t * 17.0, 10.0);
         p.xtDistortion = static_cast<int>(t * 30.0) % 2 == 1;
         p.xtSaturation = static_cast<int>(t * 20.0) % 3 == 1;
         p.xtWarmth = static_cast<int>(t * 12.0) % 2 == 0;
         return p;
     }},
    {"ModelAndModeSwitches",
     [](double t) {
         EngineParams p = compressing();
         p.leftModelXt = static_cast<int>(t * 25.0) % 2 == 1;
         p.kr2bLimit = static_cast<int>(t * 15.0) % 2 == 1;
         p.peakReduction = 4.0 + 6.0 * t;
         return p;
     }},
    {"OrderCrossfadesAndReversals",
     [](double t) {
         EngineParams p = compressing();
         p.driveDb = 20.0;
         p.peakReduction = 9.0;
         // Flips every 13 ms, so some crossfades turn round halfway.
         p.kr2bFirst = static_cast<int>(t / 0.013) % 3 != 0;
         p.leftModelXt = t > 0.3;
         return p;
     }},
    {"BypassesAndGains",
     [](double t) {
         EngineParams p = compressing();
         p.leftEnabled = std::fmod(t, 0.2) < 0.12;
         p.kr2bEnabled = std::fmod(t, 0.15) > 0.04;
         p.active = t < 0.18 || t > 0.3;
         p.inputDb = -12.0 + 30.0 * t;
         p.outputDb = 6.0 - 20.0 * t;
         p.mix = 1.0 - t;
         p.autoGain = t < 0.4;
         return p;
     }},
};

// The same automation and bypasses while the input is silent, the engine at rest between them.
const Scenario kSilenceScenarios[] = {
    {"Steady", [](double) { return compressing(); }},
    {"AutomationDuringSilence",
     [](double t) {
         EngineParams p = compressing();
         p.inputDb = -24.0;  // keeps the KR-XT shapers in range when they come on
         if (t >= 7.0) {
             p.ratioIndex = 3;
             p.driveDb = 20.0;
             p.leftModelXt = true;
             p.xtDrive = 9.0;
             p.xtDistortion = p.xtSaturation = p.xtWarmth = true;
         }
         if (t >= 7.4) {
             p.kr2bFirst = true;
             p.kr2bLimit = true;
             p.peakReduction = 9.0;
             p.mix = 0.6;
             p.inputDb = -18.0;
             p.outputDb = -3.0;
         }
         return p;
     }},
    // The KR-XT's switch stages stop with their memories where the music left them, and take up
    // from there when they come back on after the silence.
    {"SwitchStagesWaitThroughSilence",
     [](double t) {
         EngineParams p = compressing();
         p.inputDb = -24.0;  // keeps the shapers in range
         p.leftModelXt = true;
         p.xtDistortion = t < 0.2 || t >= kHitStart + 0.1;
         p.xtSaturation = t < 0.25;
         p.xtWarmth = t >= kHitStart + 0.3;
         return p;
     }},
    // "Bypass", a stage's bypass, and the host's bypass, which reaches the engine as "Bypass" (once
    // in the silence, once over the start of the hit).
    {"BypassesDuringSilence",
     [](double t) {
         EngineParams p = compressing();
         const bool hostBypass = (t >= 8.4 && t < 8.8) || (t >= kHitStart - 0.02 && t < kHitStart + 0.1);
         p.active = !(t >= 7.0 && t < 7.6) && !hostBypass;
         p.leftEnabled = !(t >= 7.8 && t < 8.2);
         return p;
     }},
};

// Renders the input in host blocks; `restingBlocks`, when given, counts the blocks after which an
// engine that can rest was at rest.
template <typename Engine>
Stereo render(Engine& engine, double rate, int blockFrames, const Stereo& input, const Scenario& scenario,
              std::vector<double>* reports = nullptr, int* restingBlocks = nullptr) {
    Stereo out = input;
    engine.reset(rate);
    const int frames = static_cast<int>(input.left.size());
    for (int offset = 0; offset < frames; offset += blockFrames) {
        const int n = std::min(blockFrames, frames - offset);
        double* channels[2] = {out.left.data() + offset, out.right.data() + offset};
        engine.updateParameters(scenario.schedule(offset / rate));
        engine.process(channels, channels, 2, n);
        if constexpr (requires { engine.atRest(); })
            if (restingBlocks && engine.atRest()) ++*restingBlocks;
        if (reports) {
            reports->push_back(engine.leftStageReductionDb());
            reports->push_back(engine.rightStageReductionDb());
            reports->push_back(engine.autoGainDb());
        }
    }
    return out;
}

// Largest difference between the engine and the reference, in dB of the reference's peak.
struct Deviation {
    double peak = 0.0;
    double largest = 0.0;
    double db() const { return largest > 0.0 ? 20.0 * std::log10(largest / peak) : -400.0; }
};

Deviation compare(const Stereo& actual, const Stereo& expected) {
    Deviation d;
    for (std::size_t n = 0; n < expected.left.size(); ++n) {
        d.peak = std::max({d.peak, std::abs(expected.left[n]), std::abs(expected.right[n])});
        d.largest = std::max(
            {d.largest, std::abs(actual.left[n] - expected.left[n]), std::abs(actual.right[n] - expected.right[n])});
    }
    return d;
}

struct Case {
    const Scenario* scenario;
    const char* signalName;
    Generator signal;
    double rate;
    int blockFrames;
    double seconds = 0.5;
};

// One engine pair per case. Returns how many blocks the engine ended at rest.
int expectCloseToReference(const Case& c, Deviation& worst) {
    const int frames = static_cast<int>(c.seconds * c.rate);
    const Stereo input = c.signal(c.rate, frames);
    auto fast = std::make_unique<engine::DynamicsEngine>();
    auto slow = std::make_unique<reference::DynamicsEngine>();
    std::vector<double> fastReports;
    std::vector<double> slowReports;
    int resting = 0;
    const Stereo actual = render(*fast, c.rate, c.blockFrames, input, *c.scenario, &fastReports, &resting);
    const Stereo expected = render(*slow, c.rate, c.blockFrames, input, *c.scenario, &slowReports);
    const Deviation d = compare(actual, expected);
    EXPECT_GT(d.peak, 0.0);
    const std::string where = std::string(c.scenario->name) + " on " + c.signalName + " at " + std::to_string(c.rate) +
                              " Hz in blocks of " + std::to_string(c.blockFrames);
    EXPECT_LE(d.largest, kBound * d.peak) << where << ": " << d.db() << " dB";
    // The reports are in dB; a gain reduction moves by no more than the samples do.
    EXPECT_EQ(fastReports.size(), slowReports.size());
    for (std::size_t i = 0; i < std::min(slowReports.size(), fastReports.size()); ++i)
        EXPECT_NEAR(fastReports[i], slowReports[i], 1e-9 * std::max(1.0, std::abs(slowReports[i])))
            << where << ", report " << i;
    if (d.largest / d.peak > worst.largest / std::max(worst.peak, 1e-300)) worst = d;
    return resting;
}

TEST(ReferenceTest, EveryScenarioAtEveryRateAndBlockSizeStaysWithin140DbOfTheReference) {
    const struct {
        const char* name;
        Generator generate;
    } signals[] = {
        {"swelling noise", swellingNoise}, {"burst sweep", burstSweep}, {"clicks and steps", clicksAndSteps}};
    const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const int blocks[] = {1, 7, 64, 100, 512, 4096, 8192};

    Deviation worst;
    int index = 0;
    for (const Scenario& scenario : kScenarios) {
        for (const auto& signal : signals) {
            // Each pairing of scenario and signal meets every rate once, with the block sizes taken
            // in turn so that all of them meet every scenario.
            for (double rate : rates) {
                const int block = blocks[index++ % std::size(blocks)];
                expectCloseToReference({&scenario, signal.name, signal.generate, rate, block}, worst);
            }
        }
    }
    std::printf("largest deviation from the reference: %.1f dB of the peak\n", worst.db());
}

// Silence in the middle of music, a tail followed by silence and then a hit, automation and both
// bypasses during silence: the engine comes to rest in each, and leaves it on the first sample
// that is not silent, within the bound of the reference that never rests.
TEST(ReferenceTest, SilenceAtEveryRateAndBlockSizeStaysWithin140DbOfTheReferenceAndTheEngineRests) {
    const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const int blocks[] = {1, 100, 4096, 7, 8192, 64};
    Deviation worst;
    // Each scenario at two rates, the rates and the block sizes taken in turn, so that every rate
    // and block size meets the silences.
    for (std::size_t index = 0; index < 2 * std::size(kSilenceScenarios); ++index) {
        const Scenario& scenario = kSilenceScenarios[index % std::size(kSilenceScenarios)];
        const double rate = rates[index % std::size(rates)];
        const int block = blocks[index % std::size(blocks)];
        const int resting =
            expectCloseToReference({&scenario, "music with silences", musicWithSilences, rate, block, 9.8}, worst);
        EXPECT_GT(resting, 0) << scenario.name << " at " << rate << " Hz in blocks of " << block;
    }
    std::printf("largest deviation from the reference with silences: %.1f dB of the peak\n", worst.db());
}

// The engine runs the best instruction set the CPU has; every one it may choose, and the portable
// one that any x86-64 falls back to, must render within the bound of the reference and of each
// other.
TEST(ReferenceTest, EveryInstructionSetStaysWithin140DbOfTheReferenceAndOfThePortableOne) {
    const double rate = 44100.0;
    // Every scenario on the burst sweep, and the silence scenarios on music with silences.
    struct Render {
        const Scenario* scenario;
        Stereo input;
        Stereo expected;
        Stereo portable;
        bool rests = false;
    };
    std::vector<Render> renders;
    for (const Scenario& scenario : kScenarios)
        renders.push_back({&scenario, burstSweep(rate, static_cast<int>(0.5 * rate)), {}, {}});
    for (const Scenario& scenario : kSilenceScenarios)
        renders.push_back({&scenario, musicWithSilences(rate, static_cast<int>(9.8 * rate)), {}, {}, true});
    for (Render& r : renders) {
        auto slow = std::make_unique<reference::DynamicsEngine>();
        r.expected = render(*slow, rate, 300, r.input, *r.scenario);
    }
    std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    // The portable one (the last) first, as what the others are held to besides the reference.
    std::reverse(targets.begin(), targets.end());
    bool first = true;
    for (std::int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
        for (Render& r : renders) {
            auto fast = std::make_unique<engine::DynamicsEngine>();
            int resting = 0;
            const Stereo actual = render(*fast, rate, 300, r.input, *r.scenario, nullptr, &resting);
            EXPECT_EQ(resting > 0, r.rests) << hwy::TargetName(target) << ", " << r.scenario->name;
            const Deviation d = compare(actual, r.expected);
            EXPECT_LE(d.largest, kBound * d.peak) << hwy::TargetName(target) << ", " << r.scenario->name;
            if (first) {
                r.portable = actual;
            } else {
                const Deviation p = compare(actual, r.portable);
                EXPECT_LE(p.largest, kBound * p.peak) << hwy::TargetName(target) << ", " << r.scenario->name;
            }
        }
        first = false;
    }
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
    EXPECT_GE(targets.size(), 2u) << "the portable instruction set and at least one wider one";
}

// The render the engine was once hashed on: the old hash still holds for the reference copy (with
// the maths library it was taken with), which ties the reference to what the engine rendered. Its "KR-XT Distortion" leaves the shaper's range
// at its "Input" of +3 dB, so the engine is held to -140 dB of the reference on the same scenario
// 15 dB lower.
TEST(ReferenceTest, TheReferenceStillRendersItsScenarioBitExactlyAndTheEngineStaysWithin140Db) {
    std::uint64_t noise = 0x2545F4914F6CDD1Dull;
    Stereo input{std::vector<double>(48000), std::vector<double>(48000)};
    double low = 0.0;
    for (std::size_t n = 0; n < input.left.size(); ++n) {
        const double w = white(noise);
        low = 0.98 * low + 0.02 * w;
        input.left[n] = 0.6 * w * std::sin(0.0007 * n) + 3.0 * low;
        input.right[n] = 0.5 * input.left[n] + 0.3 * w;
    }
    double inputDb = 3.0;
    const auto schedule = [&inputDb](double t) {
        const int block = static_cast<int>(std::lround(t * 44100.0 / 480.0));
        EngineParams p;
        p.inputDb = inputDb;
        p.driveDb = 6.0 + block % 7;
        p.ratioIndex = block / 10 % 5;
        p.attack = 1.0 + block % 13 * 0.5;
        p.peakReduction = 6.5;
        p.leftModelXt = block / 25 % 2 == 1;
        p.xtRatioIndex = block / 15 % 5;
        p.xtDrive = 6.0 + block % 3;
        p.xtDistortion = block / 30 % 2 == 1;
        p.xtSaturation = block / 20 % 2 == 1;
        p.xtWarmth = block / 35 % 2 == 1;
        p.kr2bLimit = block / 40 % 2 == 1;
        p.kr2bFirst = block / 45 % 2 == 1;
        p.leftEnabled = block < 80 || block > 85;
        p.mix = block < 90 ? 1.0 : 0.7;
        return p;
    };

    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            hash ^= (bits >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    auto slow = std::make_unique<reference::DynamicsEngine>();
    std::vector<double> reports;
    const Scenario scenario{"Hashed", schedule};
    const Stereo expected = render(*slow, 44100.0, 480, input, scenario, &reports);
    for (double r : reports)
        mix(r);
    for (std::size_t n = 0; n < expected.left.size(); ++n) {
        mix(expected.left[n]);
        mix(expected.right[n]);
    }
#ifdef __GLIBC__
    // The hash was taken with glibc's maths. Windows' C library rounds log10 and tanh a few ulp
    // differently, so there the reference is held to the engine by the bound below alone.
    EXPECT_EQ(hash, 8568302011587781865ull);
#endif

    inputDb = -12.0;
    auto fast = std::make_unique<engine::DynamicsEngine>();
    const Deviation d =
        compare(render(*fast, 44100.0, 480, input, scenario), render(*slow, 44100.0, 480, input, scenario));
    EXPECT_LE(d.largest, kBound * d.peak) << d.db() << " dB";
}

}  // namespace
