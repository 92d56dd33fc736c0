// The whole audio path as a host drives it: the bundle's process() with 32- or 64-bit buffers,
// including the sample conversion, the parameter snapshot, the meters and the engine; beside it,
// two other makers' stereo compressors through lilv on the same signal and block size.
//
//   plugin_bench [benchmark options] [--update-readme=README.md]
//
// prints the cost of each per stereo frame and Orvalline's ratio to each peer, taking the median
// of the repetitions; with --update-readme it rewrites the README's "Performance" section with the
// figures.
#include "bench/Lv2Peer.h"
#include "tools/host/VstHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kSignalFrames = 48000;

const char* const kLspUri = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
const char* const kACompUri = "urn:ardour:a-comp#stereo";

// One second of the signal every plug-in gets: a loud sine per channel, the left stage of
// Orvalline in reduction.
template <class Sample>
const std::vector<std::vector<Sample>>& signal() {
    static const std::vector<std::vector<Sample>> channels = [] {
        std::vector<std::vector<Sample>> s(2, std::vector<Sample>(kSignalFrames));
        for (int i = 0; i < kSignalFrames; ++i)
            for (int c = 0; c < 2; ++c)
                s[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<Sample>(0.8 * std::sin(0.01 * i + c));
        return s;
    }();
    return channels;
}

// Copies the next block of the signal into `channels`.
template <class Sample>
void nextBlock(std::vector<std::vector<Sample>>& channels, int block, int& offset) {
    if (offset + block > kSignalFrames) offset = 0;
    for (int c = 0; c < 2; ++c)
        std::copy_n(signal<Sample>()[static_cast<size_t>(c)].begin() + offset, block,
                    channels[static_cast<size_t>(c)].begin());
    offset += block;
}

template <class Sample>
void orvalline(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    auto plugin = module ? vsthost::Plugin::create(*module, error) : nullptr;
    if (!plugin || !plugin->startProcessing(kRate, block, sizeof(Sample) == sizeof(double), 2, 2)) {
        state.SkipWithError(error.empty() ? "the plug-in refused to process" : error.c_str());
        return;
    }
    plugin->controller().setParamNormalized(1, 0.6);  // drive the left stage into reduction
    std::vector<std::vector<Sample>> channels(2, std::vector<Sample>(static_cast<size_t>(block)));
    Sample* io[2] = {channels[0].data(), channels[1].data()};
    int offset = 0;
    for (auto _ : state) {
        nextBlock(channels, block, offset);
        plugin->process(io, io, block, nullptr);
        benchmark::DoNotOptimize(channels[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void peer(benchmark::State& state, const char* uri) {
    const int block = static_cast<int>(state.range(0));
    std::string why;
    auto plugin = Lv2Peer::load(uri, kRate, block, why);
    if (!plugin) {
        state.SkipWithError(("skipped: " + why).c_str());
        return;
    }
    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(block)));
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    int offset = 0;
    for (auto _ : state) {
        nextBlock(in, block, offset);
        plugin->run(inputs, outputs, block);
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void BM_PluginProcess32(benchmark::State& state) { orvalline<float>(state); }
void BM_PluginProcess64(benchmark::State& state) { orvalline<double>(state); }
void BM_PeerLspCompressorStereo(benchmark::State& state) { peer(state, kLspUri); }
void BM_PeerACompStereo(benchmark::State& state) { peer(state, kACompUri); }

BENCHMARK(BM_PluginProcess32)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PluginProcess64)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PeerLspCompressorStereo)->Arg(512);
BENCHMARK(BM_PeerACompStereo)->Arg(512);

// Keeps the median repetition of each benchmark, in CPU nanoseconds per frame: with interleaved
// repetitions, each figure and its peer's are disturbed alike.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::printf("%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const auto frames = run.counters.find("items_per_second");
            if (frames == run.counters.end()) continue;
            // items_per_second is frames per CPU second.
            nsPerFrame_[run.run_name.str()].push_back(1e9 / frames->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> figures() const {
        std::map<std::string, double> medians;
        for (auto [name, values] : nsPerFrame_) {
            std::sort(values.begin(), values.end());
            const std::size_t middle = values.size() / 2;
            medians[name] = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
        }
        return medians;
    }

private:
    std::map<std::string, std::vector<double>> nsPerFrame_;
};

std::string machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string model = "unknown CPU";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " hardware threads";
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
    return text;
}

struct Row {
    const char* label;
    const char* name;
};

const Row kRows[] = {
    {"Orvalline (VST3, 32-bit buffers)", "BM_PluginProcess32/512"},
    {"LSP Compressor Stereo (LV2)", "BM_PeerLspCompressorStereo/512"},
    {"Ardour a-comp stereo (LV2)", "BM_PeerACompStereo/512"},
};

std::string performanceSection(const std::map<std::string, double>& figures) {
    std::ostringstream s;
    s << "## Performance\n\n"
      << "Cost per stereo frame at 48 kHz in 512-frame blocks, the same signal for all (a loud sine,\n"
      << "Orvalline's left stage in reduction), measured in one run of\n\n"
      << "    build/bench/plugin_bench --benchmark_filter='BM_PluginProcess32/512$|Peer' \\\n"
      << "      --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --update-readme=README.md\n\n"
      << "(CPU time, the median repetition), which also rewrites this section. Only the ratios carry\n"
      << "over to another machine.\n\n"
      << "| plug-in | ns per frame | times real time | CPU per instance |\n|---|---|---|---|\n";
    char line[256];
    for (const Row& row : kRows) {
        const auto found = figures.find(row.name);
        if (found == figures.end()) continue;
        const double ns = found->second;
        std::snprintf(line, sizeof line, "| %s | %.1f | %.0fx | %.2f %% |\n", row.label, ns, 1e9 / kRate / ns,
                      ns * kRate / 1e9 * 100.0);
        s << line;
    }
    s << "\nMachine: " << machine() << "; " << today() << ".\n";
    return s.str();
}

// Replaces the "## Performance" section (up to the next "## " heading) or appends one.
bool updateReadme(const std::string& path, const std::string& section) {
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    std::string readme = text.str();
    const std::size_t start = readme.find("## Performance\n");
    if (start == std::string::npos) {
        readme += (readme.empty() || readme.back() == '\n' ? "\n" : "\n\n") + section;
    } else {
        const std::size_t next = readme.find("\n## ", start + 1);
        readme.replace(start, next == std::string::npos ? std::string::npos : next + 1 - start,
                       next == std::string::npos ? section : section + "\n");
    }
    std::ofstream out(path, std::ios::trunc);
    out << readme;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string readme;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--update-readme=", 0) == 0)
            readme = argument.substr(16);
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto figures = reporter.figures();
    const auto ours = figures.find(kRows[0].name);
    for (const Row& row : {kRows[1], kRows[2]}) {
        const auto theirs = figures.find(row.name);
        if (ours != figures.end() && theirs != figures.end())
            std::printf("Orvalline / %s: %.2fx the time per stereo frame (%.1f ns against %.1f ns)\n", row.label,
                        ours->second / theirs->second, ours->second, theirs->second);
        else if (ours != figures.end())
            std::printf("Orvalline / %s: no figure (the peer did not run)\n", row.label);
    }
    if (!readme.empty()) {
        if (!updateReadme(readme, performanceSection(figures))) {
            std::fprintf(stderr, "plugin_bench: cannot update %s\n", readme.c_str());
            return 1;
        }
        std::printf("updated %s\n", readme.c_str());
    }
    return 0;
}
