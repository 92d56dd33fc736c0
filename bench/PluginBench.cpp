// The whole audio path as a host drives it: the bundle's process() with 32- or 64-bit buffers,
// including the sample conversion, the parameter snapshot, the meters and the engine.
#include "tools/host/VstHost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

template <class Sample>
void processStereoBlocks(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    auto plugin = module ? vsthost::Plugin::create(*module, error) : nullptr;
    if (!plugin || !plugin->startProcessing(48000.0, block, sizeof(Sample) == sizeof(double), 2, 2)) {
        state.SkipWithError(error.empty() ? "the plug-in refused to process" : error.c_str());
        return;
    }
    plugin->controller().setParamNormalized(1, 0.6);  // drive the left stage into reduction
    std::vector<std::vector<Sample>> channels(2, std::vector<Sample>(static_cast<size_t>(block)));
    Sample* io[2] = {channels[0].data(), channels[1].data()};
    long long frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < block; ++i, ++frame)
            for (int c = 0; c < 2; ++c)
                channels[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<Sample>(0.8 * std::sin(0.01 * static_cast<double>(frame) + c));
        state.ResumeTiming();
        plugin->process(io, io, block, nullptr);
        benchmark::DoNotOptimize(channels[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.SetLabel("frames");
}

void BM_PluginProcess32(benchmark::State& state) { processStereoBlocks<float>(state); }
void BM_PluginProcess64(benchmark::State& state) { processStereoBlocks<double>(state); }

} // namespace

BENCHMARK(BM_PluginProcess32)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PluginProcess64)->Arg(64)->Arg(512)->Arg(4096);
