// orvalline-render: runs WAV files through a VST3 effect bundle block by block, as a host would.
#include "framework/Text.h"
#include "platform/Files.h"
#include "presets/PresetStore.h"
#include "tools/host/VstHost.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage: orvalline-render --list [--bundle PATH]\n"
    "       orvalline-render --in IN.wav --out OUT.wav [--block N] [--double] [--set \"NAME=TEXT\"]...\n"
    "                        [--set-at SECONDS \"NAME=TEXT\"]... [--state-in FILE] [--state-out FILE] [--bundle PATH]\n"
    "                        [--preset FILE] [--save-preset NAME]\n";

struct Setting {
    double seconds = 0.0;  // when it takes effect; 0 for --set
    std::string name;
    std::string text;
};

struct Options {
    bool list = false;
    std::filesystem::path bundle;
    std::filesystem::path input;
    std::filesystem::path output;
    int block = 512;
    bool sample64 = false;
    std::vector<Setting> settings;    // before the first block
    std::vector<Setting> automation;  // during processing
    std::optional<std::filesystem::path> stateIn;
    std::optional<std::filesystem::path> stateOut;
    std::optional<std::filesystem::path> preset;
    std::optional<std::string> savePresetName;
};

// A failure: one line for stderr.
struct Failure {
    std::string message;
};

std::filesystem::path defaultBundle() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".vst3" / "Orvalline.vst3";
}

Setting parseSetting(const std::string& argument, double seconds) {
    const size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) throw Failure{"expected NAME=TEXT, got \"" + argument + "\""};
    return {seconds, argument.substr(0, equals), argument.substr(equals + 1)};
}

Options parseOptions(int argc, char** argv) {
    Options options;
    options.bundle = defaultBundle();
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw Failure{std::string(argv[i]) + " needs a value"};
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--list") {
            options.list = true;
        } else if (option == "--bundle") {
            options.bundle = value(i);
        } else if (option == "--in") {
            options.input = value(i);
        } else if (option == "--out") {
            options.output = value(i);
        } else if (option == "--block") {
            const std::string text = value(i);
            char* end = nullptr;
            const long block = std::strtol(text.c_str(), &end, 10);
            if (*end != '\0' || block < 1 || block > 65536)
                throw Failure{"--block must be a whole number from 1 to 65536, got \"" + text + "\""};
            options.block = static_cast<int>(block);
        } else if (option == "--double") {
            options.sample64 = true;
        } else if (option == "--set") {
            options.settings.push_back(parseSetting(value(i), 0.0));
        } else if (option == "--set-at") {
            const std::string time = value(i);
            char* end = nullptr;
            const double seconds = std::strtod(time.c_str(), &end);
            if (*end != '\0' || !(seconds >= 0.0))
                throw Failure{"--set-at needs a time in seconds of 0 or more, got \"" + time + "\""};
            options.automation.push_back(parseSetting(value(i), seconds));
        } else if (option == "--state-in") {
            options.stateIn = value(i);
        } else if (option == "--state-out") {
            options.stateOut = value(i);
        } else if (option == "--preset") {
            options.preset = value(i);
        } else if (option == "--save-preset") {
            options.savePresetName = value(i);
            if (options.savePresetName->find_first_not_of(" \t") == std::string::npos)
                throw Failure{"--save-preset needs a name"};
        } else {
            throw Failure{"unknown option \"" + option + "\"\n" + kUsage};
        }
    }
    if (!options.list && (options.input.empty() || options.output.empty()))
        throw Failure{std::string("--in and --out are required\n") + kUsage};
    std::stable_sort(options.automation.begin(), options.automation.end(),
                     [](const Setting& a, const Setting& b) { return a.seconds < b.seconds; });
    return options;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure{"cannot read " + path.string()};
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The normalised value the plug-in's own text conversion gives for a setting.
std::pair<vst3::ParamID, double> resolve(vsthost::Plugin& plugin, const Setting& setting) {
    vst3::ParameterInfo info{};
    if (!plugin.findParameter(setting.name, info))
        throw Failure{"unknown parameter \"" + setting.name + "\" (see --list)"};
    std::u16string text = framework::toUtf16(setting.text);
    text.resize(std::max<size_t>(text.size() + 1, 128), u'\0');
    vst3::ParamValue normalized = 0.0;
    if (plugin.controller().getParamValueByString(info.id, text.data(), normalized) != vst3::kResultOk)
        throw Failure{"\"" + setting.name + "\" does not accept \"" + setting.text + "\""};
    return {info.id, normalized};
}

void listParameters(vsthost::Plugin& plugin) {
    const vst3::int32 count = plugin.controller().getParameterCount();
    for (vst3::int32 i = 0; i < count; ++i) {
        vst3::ParameterInfo info{};
        if (plugin.controller().getParameterInfo(i, info) != vst3::kResultOk ||
            (info.flags & vst3::ParameterInfo::kIsBypass))
            continue;
        std::printf("%u\t%s\t%s\t%s\n", info.id, plugin.title(info).c_str(), plugin.valueText(info.id).c_str(),
                    plugin.units(info).c_str());
    }
}

class SoundFile {
public:
    SoundFile(const std::filesystem::path& path, int mode, SF_INFO& info) : file_(sf_open(path.c_str(), mode, &info)) {}
    ~SoundFile() {
        if (file_) sf_close(file_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SNDFILE* get() const { return file_; }

private:
    SNDFILE* file_;
};

sf_count_t readFrames(SNDFILE* file, float* data, sf_count_t frames) { return sf_readf_float(file, data, frames); }
sf_count_t readFrames(SNDFILE* file, double* data, sf_count_t frames) { return sf_readf_double(file, data, frames); }
sf_count_t writeFrames(SNDFILE* file, const float* data, sf_count_t frames) {
    return sf_writef_float(file, data, frames);
}
sf_count_t writeFrames(SNDFILE* file, const double* data, sf_count_t frames) {
    return sf_writef_double(file, data, frames);
}

void showProgress(sf_count_t done, sf_count_t total) {
    constexpr int kWidth = 40;
    const int filled = total > 0 ? static_cast<int>(kWidth * done / total) : kWidth;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", kWidth - filled, "",
                 total > 0 ? static_cast<int>(100 * done / total) : 100);
    std::fflush(stderr);
}

struct Summary {
    sf_count_t frames = 0;
    double peakReductionDb = 0.0;
};

template <class Sample>
Summary render(vsthost::Plugin& plugin, const Options& options, SNDFILE* in, const SF_INFO& inInfo, SNDFILE* out) {
    const int channels = inInfo.channels;
    const int block = options.block;
    if (!plugin.startProcessing(inInfo.samplerate, block, options.sample64, channels, channels))
        throw Failure{"the plug-in refused " + std::to_string(channels) + " channels at " +
                      std::to_string(inInfo.samplerate) + " Hz"};

    // Held for the whole render and released on every way out, failures included.
    const std::unique_ptr<vst3::IGainReductionInfo, void (*)(vst3::IGainReductionInfo*)> reduction(
        plugin.query<vst3::IGainReductionInfo>(), [](vst3::IGainReductionInfo* info) {
            if (info) info->release();
        });
    std::vector<Sample> interleaved(static_cast<size_t>(block * channels));
    std::vector<std::vector<Sample>> planar(static_cast<size_t>(channels),
                                            std::vector<Sample>(static_cast<size_t>(block)));
    std::vector<Sample*> pointers;
    for (auto& channel : planar)
        pointers.push_back(channel.data());

    const bool progress = isatty(STDERR_FILENO) && inInfo.frames > 5 * static_cast<sf_count_t>(inInfo.samplerate);
    std::vector<std::pair<vst3::ParamID, double>> automation;
    for (const Setting& setting : options.automation)
        automation.push_back(resolve(plugin, setting));

    Summary summary;
    size_t nextAutomation = 0;
    vsthost::ParameterChanges changes;
    for (;;) {
        const sf_count_t frames = readFrames(in, interleaved.data(), block);
        if (frames <= 0) break;
        for (sf_count_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                planar[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    interleaved[static_cast<size_t>(i * channels + c)];

        // Automation due before the end of this block arrives with it, at its offset.
        changes.clear();
        const sf_count_t blockEnd = summary.frames + frames;
        while (nextAutomation < automation.size()) {
            const auto due =
                static_cast<sf_count_t>(std::floor(options.automation[nextAutomation].seconds * inInfo.samplerate));
            if (due >= blockEnd) break;
            const auto offset = static_cast<vst3::int32>(std::max<sf_count_t>(0, due - summary.frames));
            changes.add(automation[nextAutomation].first, offset, automation[nextAutomation].second);
            ++nextAutomation;
        }
        if (plugin.process(pointers.data(), pointers.data(), static_cast<int>(frames), &changes) != vst3::kResultOk)
            throw Failure{"the plug-in failed to process a block"};
        if (reduction)
            summary.peakReductionDb = std::max(summary.peakReductionDb, -reduction->getGainReductionValueInDb());

        for (sf_count_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<size_t>(i * channels + c)] =
                    planar[static_cast<size_t>(c)][static_cast<size_t>(i)];
        if (writeFrames(out, interleaved.data(), frames) != frames)
            throw Failure{"cannot write " + options.output.string() + ": " + sf_strerror(out)};
        summary.frames += frames;
        if (progress) showProgress(summary.frames, inInfo.frames);
    }
    if (progress) std::fputc('\n', stderr);
    plugin.stopProcessing();
    return summary;
}

// A preset file read and checked as the editor loads it, given to the plug-in as its state.
void loadPreset(vsthost::Plugin& plugin, const std::filesystem::path& path) {
    std::string error;
    const std::optional<presets::PresetRecord> preset = presets::readPresetForLoading(path, error);
    if (!preset) throw Failure{"could not load the preset " + path.string() + ": " + error};
    // The state chunk ends with the host-bypass flag, exactly where a component state keeps it.
    if (!plugin.restoreState(preset->state))
        throw Failure{"could not load the preset " + path.string() + ": " +
                      std::string(presets::PresetStore::kDamagedStateText)};
    std::printf("loaded preset %s\n", path.c_str());
}

// The plug-in's state saved as a preset in the user's presets folder, named and written as the
// editor's Save does (a preset of the same name is replaced).
void savePreset(vsthost::Plugin& plugin, const std::string& name) {
    std::vector<uint8_t> state = plugin.saveState();
    // A component state is the state chunk followed by the host-bypass flag; a preset holds the chunk.
    if (state.size() < 4) throw Failure{"the plug-in gave no state to save"};
    state.resize(state.size() - 4);
    std::string error;
    const std::optional<std::filesystem::path> path =
        presets::writePresetFile(presets::presetsFolder(), name, state, error);
    if (!path) throw Failure{error};
    std::printf("saved preset %s\n", path->c_str());
}

// The state from --state-in, then --preset, then every --set, as a host restores a project and
// the user loads a preset and edits it.
void applyInitialSettings(vsthost::Plugin& plugin, const Options& options) {
    if (options.stateIn && !plugin.restoreState(readFile(*options.stateIn)))
        throw Failure{"the plug-in rejected the state in " + options.stateIn->string()};
    if (options.preset) loadPreset(plugin, *options.preset);
    for (const Setting& setting : options.settings) {
        const auto [id, normalized] = resolve(plugin, setting);
        plugin.controller().setParamNormalized(id, normalized);
    }
}

void process(vsthost::Plugin& plugin, const Options& options) {
    SF_INFO inInfo{};
    SoundFile in(options.input, SFM_READ, inInfo);
    if (!in.get()) throw Failure{"cannot read " + options.input.string() + ": " + sf_strerror(nullptr)};
    if (inInfo.channels != 1 && inInfo.channels != 2)
        throw Failure{options.input.string() + " has " + std::to_string(inInfo.channels) +
                      " channels; only mono and stereo are supported"};

    const std::filesystem::path temporary = options.output.string() + ".partial";
    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = SF_FORMAT_WAV | (options.sample64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    Summary summary;
    try {
        {
            SoundFile out(temporary, SFM_WRITE, outInfo);
            if (!out.get()) throw Failure{"cannot write " + options.output.string() + ": " + sf_strerror(nullptr)};
            summary = options.sample64 ? render<double>(plugin, options, in.get(), inInfo, out.get())
                                       : render<float>(plugin, options, in.get(), inInfo, out.get());
        }
        if (options.stateOut) {
            const std::vector<uint8_t> state = plugin.saveState();
            std::string error;
            if (!platform::writeFileAtomically(std::filesystem::absolute(*options.stateOut),
                                               {reinterpret_cast<const char*>(state.data()), state.size()}, error))
                throw Failure{error};
        }
        std::filesystem::rename(temporary, options.output);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }

    vst3::ParameterInfo autoGain{};
    const std::string autoGainText =
        plugin.findParameter("Auto Gain", autoGain) ? plugin.valueText(autoGain.id) : "n/a";
    std::printf(
        "%s -> %s: %lld frames, %d channel(s), %d Hz, %s-bit processing; peak gain reduction %.1f dB; auto gain %s\n",
        options.input.c_str(), options.output.c_str(), static_cast<long long>(summary.frames), inInfo.channels,
        inInfo.samplerate, options.sample64 ? "64" : "32", summary.peakReductionDb, autoGainText.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parseOptions(argc, argv);
        std::string error;
        auto module = vsthost::Module::load(options.bundle, error);
        if (!module) throw Failure{error};
        auto plugin = vsthost::Plugin::create(*module, error);
        if (!plugin) throw Failure{error};
        applyInitialSettings(*plugin, options);
        if (options.list)
            listParameters(*plugin);
        else
            process(*plugin, options);
        if (options.savePresetName) savePreset(*plugin, *options.savePresetName);
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "orvalline-render: %s\n", failure.message.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvalline-render: %s\n", error.what());
    }
    return 1;
}
