// Cost of the dynamics engine per stereo frame at 48 kHz in 512-frame host blocks, on a
// pink-noise-like signal: the whole engine in typical settings and per model.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/DynamicsEngine.h"
#include "engine/dsp/Level.h"
#include "engine/models/Kr2bConstants.h"
#include "engine/models/Kr2bModel.h"
#include "engine/models/Kr40Model.h"
#include "engine/models/KrxtModel.h"
#include "tests/engine/support/ModelRuns.h"

namespace {

// Each run is 48 kHz audio in 512-frame host blocks and 64-frame model sub-blocks, over one second
// of signal.
constexpr double kRate = 48000.0;
constexpr int kHostBlock = 512;
constexpr int kSubBlock = 64;
constexpr int kSignalFrames = 48000;

// White noise from a xorshift generator through Paul Kellet's economy pink filter, about -12 dBFS.
std::vector<double> pinkNoise(std::uint64_t seed) {
    std::vector<double> out(kSignalFrames);
    std::uint64_t state = seed;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (double& sample : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits of the state are scaled into [0, 1), then mapped to [-1, 1).
        const double white = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        // Three one-pole stages plus a direct term, scaled down to a moderate level.
        sample = (b0 + b1 + b2 + white * 0.1848) * 0.08;
    }
    return out;
}

struct StereoSignal {
    // The two channels use different seeds, so left and right are uncorrelated.
    std::vector<double> left = pinkNoise(0x9E3779B97F4A7C15ull);
    std::vector<double> right = pinkNoise(0xD1B54A32D192ED03ull);
};

// A function-local static is built once, on the first call. That call happens before any timed
// loop, so generating the signal is never timed, and all benchmarks share the same signal.
const StereoSignal& signal() {
    static const StereoSignal s;
    return s;
}

// An iteration-invariant rate gives frames per second, and inverting it gives seconds per frame.
void reportPerFrame(benchmark::State& state, int framesPerIteration) {
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(framesPerIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs the engine over host blocks; `paramsForBlock` may change the snapshot from block to block.
template <typename ParamsForBlock>
void runEngine(benchmark::State& state, ParamsForBlock paramsForBlock) {
    auto engine = std::make_unique<engine::DynamicsEngine>();
    // The engine has to be reset to the rate before its first process().
    engine->reset(kRate);
    std::array<std::array<double, kHostBlock>, 2> buffer{};
    const StereoSignal& input = signal();
    int offset = 0;
    int block = 0;
    for (auto _ : state) {
        std::copy_n(input.left.begin() + offset, kHostBlock, buffer[0].begin());
        std::copy_n(input.right.begin() + offset, kHostBlock, buffer[1].begin());
        double* channels[2] = {buffer[0].data(), buffer[1].data()};
        // Parameters are updated on every block, so their cost is counted in the timing.
        engine->updateParameters(paramsForBlock(block++));
        engine->process(channels, channels, 2, kHostBlock);
        benchmark::DoNotOptimize(buffer);
        // The modulus is 47488, so a block always ends by frame 48000. For example, offset 47104
        // becomes 47616 % 47488 = 128.
        offset = (offset + kHostBlock) % (kSignalFrames - kHostBlock);
    }
    reportPerFrame(state, kHostBlock);
}

void engineDefault(benchmark::State& state) {
    // Runs the engine with a default-constructed EngineParams.
    runEngine(state, [](int) { return engine::EngineParams{}; });
}
BENCHMARK(engineDefault);

void engineKrxtAllSwitches(benchmark::State& state) {
    engine::EngineParams p;
    p.leftModelXt = true;
    p.xtDrive = 7.0;
    p.xtDistortion = p.xtSaturation = p.xtWarmth = true;
    runEngine(state, [p](int) { return p; });
}
BENCHMARK(engineKrxtAllSwitches);

// "Order" flips every block, so both chains run all the time.
void engineOrderCrossfades(benchmark::State& state) {
    runEngine(state, [](int block) {
        engine::EngineParams p;
        // Even blocks get false and odd blocks get true.
        p.kr2bFirst = block % 2 == 1;
        return p;
    });
}
BENCHMARK(engineOrderCrossfades);

// One model over 64-frame sub-blocks, as a chain runs it.
template <typename Process>
void runModel(benchmark::State& state, Process process) {
    std::array<std::array<double, kSubBlock>, 2> buffer{};
    const StereoSignal& input = signal();
    int offset = 0;
    for (auto _ : state) {
        std::copy_n(input.left.begin() + offset, kSubBlock, buffer[0].begin());
        std::copy_n(input.right.begin() + offset, kSubBlock, buffer[1].begin());
        double* channels[2] = {buffer[0].data(), buffer[1].data()};
        benchmark::DoNotOptimize(process(channels));
        benchmark::DoNotOptimize(buffer);
        // The modulus is 47936, so a 64-frame read always ends by frame 48000.
        offset = (offset + kSubBlock) % (kSignalFrames - kSubBlock);
    }
    reportPerFrame(state, kSubBlock);
}

void modelKr40(benchmark::State& state) {
    engine::models::Kr40Model model;
    model.reset(kRate);
    std::array<double, kSubBlock> drive{};
    // A constant per-sample drive of +12 dB, given as linear gain.
    drive.fill(engine::dsp::dbToGain(12.0));
    runModel(state, [&](double* const* ch) {
        return engine::test_support::processKr40(model, ch, 2, kSubBlock, drive.data());
    });
}
BENCHMARK(modelKr40);

void modelKr2bComp(benchmark::State& state) {
    engine::models::Kr2bModel model(engine::models::kr2b::kComp);
    model.reset(kRate);
    model.setPeakReduction(7.0);
    runModel(state, [&](double* const* ch) { return engine::test_support::processKr2b(model, ch, 2, kSubBlock); });
}
BENCHMARK(modelKr2bComp);

void modelKrxt(benchmark::State& state) {
    // Arg 0 turns all three switches off, and arg 1 turns them on.
    const bool switches = state.range(0) != 0;
    engine::models::KrxtModel model;
    model.reset(kRate);
    model.setDrive(7.0);
    model.setSwitches(switches, switches, switches);
    model.snapSwitches();
    std::array<double, kSubBlock> drive{};
    // The drive array is filled from driveDb() after setDrive, so it follows whatever the model
    // reports.
    drive.fill(engine::dsp::dbToGain(model.driveDb()));
    runModel(state, [&](double* const* ch) {
        return engine::test_support::processKrxt(model, ch, 2, kSubBlock, drive.data());
    });
}
BENCHMARK(modelKrxt)->ArgName("switches")->Arg(0)->Arg(1);

}  // namespace
