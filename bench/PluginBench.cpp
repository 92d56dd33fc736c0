// The whole audio path as a host drives it, beside other makers' stereo compressors: Orvalline's
// LV2 bundle through the same lilv loop as the peers (so that host overhead is equal), and its
// VST3 bundle's process() with 32- and 64-bit buffers through our own host, which adds the
// wrapper's sample conversion. Each case is a signal, a rate and a block size:
//
//   plugin_bench [benchmark options] [--update-readme=README.md]
//
// prints the cost of each plug-in per stereo frame in every case that ran, and Orvalline's ratio to
// each peer, taking the median of the repetitions; with --update-readme it rewrites the README's
// "Performance" section with the figures.
#include "bench/Lv2Peer.h"
#include "tools/host/VstHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kOrvallineLv2Uri = "https://moorbeckle.example/plugins/orvalline";
// Drive at +12 dB: a loud signal puts the left stage well into reduction.
constexpr float kDriveDb = 12.0f;
constexpr double kDriveNormalised = 0.6;

enum class Signal { Sine, Pink, Silence };

const char* signalName(Signal signal) {
    switch (signal) {
    case Signal::Sine:
        return "sine";
    case Signal::Pink:
        return "pink";
    case Signal::Silence:
        return "silence";
    }
    return "";
}

struct Case {
    Signal signal;
    int rate;
    int block;
    const char* label;
};

// The cases that run by default; the first is the figure the README has shown from the start.
const Case kCases[] = {
    {Signal::Sine, 48000, 512, "loud sine, 512-frame blocks"},
    {Signal::Pink, 48000, 32, "pink noise, 32-frame blocks"},
    {Signal::Pink, 48000, 64, "pink noise, 64-frame blocks"},
    {Signal::Pink, 48000, 512, "pink noise, 512-frame blocks"},
    {Signal::Pink, 48000, 4096, "pink noise, 4096-frame blocks"},
    {Signal::Pink, 96000, 32, "pink noise at 96 kHz, 32"},
    {Signal::Pink, 96000, 64, "pink noise at 96 kHz, 64"},
    {Signal::Pink, 96000, 512, "pink noise at 96 kHz, 512"},
    {Signal::Pink, 96000, 4096, "pink noise at 96 kHz, 4096"},
    {Signal::Silence, 48000, 32, "digital silence, 32"},
    {Signal::Silence, 48000, 64, "digital silence, 64"},
    {Signal::Silence, 48000, 512, "digital silence, 512"},
    {Signal::Silence, 96000, 4096, "digital silence at 96 kHz, 4096"},
};

// One second of the signal at `rate`, two channels: a loud sine; or pink noise (white noise from a
// fixed seed through Paul Kellet's pink filter), its level swept by a 2 Hz sine from -30 dB to
// about -6 dB so that the detectors attack and release; or digital silence.
std::vector<std::vector<double>> makeSignal(Signal signal, int rate) {
    std::vector<std::vector<double>> s(2, std::vector<double>(static_cast<size_t>(rate), 0.0));
    if (signal == Signal::Silence) return s;
    std::uint32_t seed = 0x2545f491u;
    for (int c = 0; c < 2; ++c) {
        double b[7] = {};
        for (int i = 0; i < rate; ++i) {
            double& out = s[static_cast<size_t>(c)][static_cast<size_t>(i)];
            if (signal == Signal::Sine) {
                out = 0.8 * std::sin(0.01 * i + c);
                continue;
            }
            seed = seed * 1664525u + 1013904223u;
            const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;
            const double swing = 0.5 + 0.5 * std::sin(2.0 * 3.141592653589793 * 2.0 * i / rate);
            out = 0.1 * pink * std::pow(10.0, (-30.0 + 24.0 * swing) / 20.0);
        }
    }
    return s;
}

// Feeds a plug-in the signal of a case block by block, looping over its second.
template <class Sample>
class Feed {
public:
    explicit Feed(const Case& c) : block_(c.block), channels_(2, std::vector<Sample>(static_cast<size_t>(c.block))) {
        const auto source = makeSignal(c.signal, c.rate);
        signal_.assign(2, std::vector<Sample>(source[0].size()));
        for (size_t ch = 0; ch < 2; ++ch)
            std::transform(source[ch].begin(), source[ch].end(), signal_[ch].begin(),
                           [](double x) { return static_cast<Sample>(x); });
    }

    // The next block, in the two channel buffers.
    void next() {
        if (offset_ + block_ > static_cast<int>(signal_[0].size())) offset_ = 0;
        for (size_t c = 0; c < 2; ++c)
            std::copy_n(signal_[c].begin() + offset_, block_, channels_[c].begin());
        offset_ += block_;
    }
    Sample* channel(int c) { return channels_[static_cast<size_t>(c)].data(); }
    // How many blocks make `seconds` of the signal.
    int blocksIn(double seconds) const { return static_cast<int>(seconds * signal_[0].size() / block_) + 1; }

private:
    int block_;
    int offset_ = 0;
    std::vector<std::vector<Sample>> signal_;
    std::vector<std::vector<Sample>> channels_;
};

// Every plug-in hears two seconds of the signal before it is timed: the detectors have settled,
// and after silence an engine that rests has come to rest.
constexpr double kPrerollSeconds = 2.0;

template <class Sample>
void orvallineVst3(benchmark::State& state, const Case& c) {
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    auto plugin = module ? vsthost::Plugin::create(*module, error) : nullptr;
    if (!plugin || !plugin->startProcessing(c.rate, c.block, sizeof(Sample) == sizeof(double), 2, 2)) {
        state.SkipWithError(error.empty() ? "the plug-in refused to process" : error.c_str());
        return;
    }
    plugin->controller().setParamNormalized(1, kDriveNormalised);
    Feed<Sample> feed(c);
    Sample* io[2] = {feed.channel(0), feed.channel(1)};
    const auto run = [&] {
        feed.next();
        plugin->process(io, io, c.block, nullptr);
    };
    for (int i = feed.blocksIn(kPrerollSeconds); i > 0; --i)
        run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(io[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * c.block);
}

void lv2(benchmark::State& state, const Case& c, const char* uri, const std::string& bundle,
         const Lv2Peer::ControlValues& controls) {
    std::string why;
    auto plugin = Lv2Peer::load(uri, c.rate, c.block, why, bundle, controls);
    if (!plugin) {
        state.SkipWithError(("skipped: " + why).c_str());
        return;
    }
    Feed<float> feed(c);
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(c.block)));
    const float* inputs[2] = {feed.channel(0), feed.channel(1)};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const auto run = [&] {
        feed.next();
        plugin->run(inputs, outputs, c.block);
    };
    for (int i = feed.blocksIn(kPrerollSeconds); i > 0; --i)
        run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * c.block);
}

struct Contender {
    const char* label;
    const char* name;  // the benchmark's name before the case
    std::function<void(benchmark::State&, const Case&)> run;
};

const std::vector<Contender>& contenders() {
    const auto peer = [](const char* uri) {
        return [uri](benchmark::State& state, const Case& c) { lv2(state, c, uri, {}, {}); };
    };
    static const std::vector<Contender> all = {
        {"Orvalline (LV2)", "OrvallineLv2",
         [](benchmark::State& state, const Case& c) {
             lv2(state, c, kOrvallineLv2Uri, ORVALLINE_LV2_BUNDLE, {{"drive", kDriveDb}});
         }},
        {"Orvalline (VST3, 32-bit)", "OrvallineVst3x32", orvallineVst3<float>},
        {"Orvalline (VST3, 64-bit)", "OrvallineVst3x64", orvallineVst3<double>},
        {"LSP Compressor Stereo", "PeerLspCompressorStereo", peer("http://lsp-plug.in/plugins/lv2/compressor_stereo")},
        {"Ardour a-comp stereo", "PeerACompStereo", peer("urn:ardour:a-comp#stereo")},
        {"Calf Compressor", "PeerCalfCompressor", peer("http://calf.sourceforge.net/plugins/Compressor")},
        {"x42 darc stereo", "PeerX42Darc", peer("http://gareus.org/oss/lv2/darc#stereo")},
    };
    return all;
}

// The ratio the README leads with: our LV2 bundle against LSP, through the same host loop.
constexpr int kOurs = 0;
constexpr int kLsp = 3;

std::string benchmarkName(const Contender& who, const Case& c) {
    return std::string(who.name) + "/" + signalName(c.signal) + "/" + std::to_string(c.rate / 1000) + "k/" +
           std::to_string(c.block);
}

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

// The contenders that have a figure in at least one case, in their order.
std::vector<int> measured(const std::map<std::string, double>& figures) {
    std::vector<int> who;
    for (int i = 0; i < static_cast<int>(contenders().size()); ++i)
        for (const Case& c : kCases)
            if (figures.count(benchmarkName(contenders()[static_cast<size_t>(i)], c))) {
                who.push_back(i);
                break;
            }
    return who;
}

// One line per case that ran: ns per stereo frame of each contender and our ratio to LSP.
std::string figureTable(const std::map<std::string, double>& figures) {
    const std::vector<int> who = measured(figures);
    std::ostringstream s;
    s << "| case |";
    for (int i : who)
        s << " " << contenders()[static_cast<size_t>(i)].label << " |";
    s << " Orvalline / LSP |\n|---|";
    for (size_t i = 0; i <= who.size(); ++i)
        s << "---|";
    s << "\n";
    char cell[64];
    for (const Case& c : kCases) {
        const auto figure = [&](int i) {
            const auto found = figures.find(benchmarkName(contenders()[static_cast<size_t>(i)], c));
            return found == figures.end() ? -1.0 : found->second;
        };
        if (figure(kOurs) < 0.0) continue;
        s << "| " << c.label << " |";
        for (int i : who) {
            const double ns = figure(i);
            if (ns < 0.0)
                std::snprintf(cell, sizeof cell, " |");
            else
                std::snprintf(cell, sizeof cell, " %.*f |", ns < 10.0 ? 2 : 1, ns);
            s << cell;
        }
        if (figure(kLsp) > 0.0)
            std::snprintf(cell, sizeof cell, " %.2fx |", figure(kOurs) / figure(kLsp));
        else
            std::snprintf(cell, sizeof cell, " |");
        s << cell << "\n";
    }
    return s.str();
}

std::string performanceSection(const std::map<std::string, double>& figures) {
    std::ostringstream s;
    s << "## Performance\n\n"
      << "Cost in ns per stereo frame (CPU time, the median of interleaved repetitions), every LV2\n"
      << "plug-in through the same lilv loop with its controls at their defaults, Orvalline with\n"
      << "\"Drive\" at +12 dB; its VST3 bundle through our own host beside it, which adds the wrapper's\n"
      << "sample conversion. Pink noise swept between -30 and -6 dB at 2 Hz; each plug-in hears two\n"
      << "seconds of the signal before it is timed. Measured in one run of\n\n"
      << "    build/bench/plugin_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \\\n"
      << "      --update-readme=README.md\n\n"
      << "which also rewrites this section. Only the ratios carry over to another machine.\n\n"
      << figureTable(figures) << "\nMachine: " << machine() << "; " << today() << ".\n";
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
    for (const Case& c : kCases)
        for (const Contender& who : contenders())
            benchmark::RegisterBenchmark(benchmarkName(who, c).c_str(), who.run, c);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto figures = reporter.figures();
    std::printf("\nns per stereo frame\n\n%s", figureTable(figures).c_str());
    if (!readme.empty()) {
        if (!updateReadme(readme, performanceSection(figures))) {
            std::fprintf(stderr, "plugin_bench: cannot update %s\n", readme.c_str());
            return 1;
        }
        std::printf("updated %s\n", readme.c_str());
    }
    return 0;
}
