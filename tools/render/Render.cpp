// orvalline-render: runs WAV files through a VST3 effect bundle (or the CLAP module) block by block,
// as a host would, and draws what the settings do: the static curves, and the gain reduction of a
// render.
#include "framework/PluginBase.h"
#include "framework/Text.h"
#include "platform/Files.h"
#include "presets/PresetStore.h"
#include "presets/StateChunk.h"
#include "product/Parameters.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Progress.h"
#include "tools/host/ClapHost.h"
#include "tools/host/VstHost.h"
#include "tools/render/Plot.h"
#include "tools/render/ReductionTrace.h"
#include "tools/render/SettingsText.h"
#include "tools/render/StaticCurves.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using cli::Failure;
using cli::UsageError;

// Also the source of the manual page (help2man): sections are "Name:" lines, options are indented.
const cli::Tool kTool{"orvalline-render", R"(Usage: orvalline-render --in IN.wav --out OUT.wav [OPTION]...
  or:  orvalline-render --list [OPTION]...
  or:  orvalline-render --curve PICTURE [OPTION]...
Run a WAV file through the Orvalline VST3 plug-in as a host would, list its parameters, or draw
what its settings do.

Options:
  --in FILE              the WAV file to process (mono or stereo, any rate)
  --out FILE             where to write the result: 32-bit float WAV at the input's rate and channels
                         (a device or a FIFO, such as /dev/null, is written to and never replaced)
  --double               process through the plug-in's 64-bit path and write 64-bit float WAV
  --block N              frames per block, 1 to 65536 (default 512)
  --key FILE             a WAV file for the key input (mono or stereo, at the input's rate; silence
                         after its end), which the detectors hear with --set "Key=External"
  --set "NAME=TEXT"      set a parameter before the first block, in the plug-in's own words
                         (--set "Input=+3 dB", --set "Ratio=12"); see --list for the names
  --set-at SECONDS "NAME=TEXT"
                         send a change as automation with the block that holds that time
  --state-in FILE        restore the plug-in's state from FILE first
  --state-out FILE       save the plug-in's state to FILE after processing
  --preset FILE          load a preset file (.lspreset) before processing
  --save-preset NAME     save the state as a preset in the user's presets folder afterwards
  --list                 print each parameter: ID, name, current text and unit
  --curve PICTURE        draw the static input/output curves of the settings (.png or .svg),
                         measured with steady 1 kHz sines from -60 to 0 dBFS
  --curve-data FILE      write the numbers behind the curves, tab-separated
  --reduction PICTURE    with --in and --out: draw the input and output peaks and each stage's
                         gain reduction over time, from the same render (.png or .svg)
  --reduction-data FILE  write the numbers behind that picture, one row per block
  --bundle PATH          the VST3 bundle to load; by default the first Orvalline.vst3 in
                         ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3
  --format clap          load the CLAP module instead, as a CLAP host does (--bundle names the
                         .clap file; by default ~/.clap/Orvalline.clap); --curve and --reduction
                         need the VST3 bundle
  --quiet                print nothing but errors
  --help                 show this help and exit
  --version              show the version and exit

A render that takes longer than two seconds shows its progress on standard error when that is a
terminal. Errors print one line and leave every file as it was. The exit status is 0 on
success, 1 when the work failed and 2 for a mistake in the command line.

Examples:
  orvalline-render --in drums.wav --out drums-out.wav --set "Drive=+12 dB" --set "Ratio=8"
  orvalline-render --set "Peak Reduction=6" --curve curve.png
  orvalline-render --in drums.wav --out drums-out.wav --reduction reduction.svg
)"};

// One parameter edit as given on the command line, not yet checked against the plug-in.
struct Setting {
    double seconds = 0.0;  // when it takes effect; 0 for --set
    std::string name;
    std::string text;
};

// Everything parsed from the command line; parseOptions checks how the options combine.
struct Options : cli::CommonOptions {
    bool list = false;
    bool clap = false;  // --format clap
    std::filesystem::path input;
    std::filesystem::path output;
    int block = 512;
    bool sample64 = false;
    // Applied in command-line order by applyInitialSettings.
    std::vector<Setting> settings;    // before the first block
    // Sorted by time at the end of parseOptions; renderBlocks relies on that order.
    std::vector<Setting> automation;  // during processing
    std::optional<std::filesystem::path> stateIn;
    std::optional<std::filesystem::path> stateOut;
    std::optional<std::filesystem::path> preset;
    std::optional<std::string> savePresetName;
    std::optional<std::filesystem::path> curve;
    std::optional<std::filesystem::path> curveData;
    std::optional<std::filesystem::path> reduction;
    std::optional<std::filesystem::path> reductionData;
    std::optional<std::filesystem::path> key;
    // Either of --in or --out asks for a render; parseOptions then demands both.
    bool processes() const { return !input.empty() || !output.empty(); }
};

// Splits at the first '=': "A=B=C" gives the name "A" and the text "B=C". An empty name is
// refused; an empty text is passed on for the plug-in to judge.
Setting parseSetting(const std::string& argument, double seconds) {
    const size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) throw UsageError{"expected NAME=TEXT, got \"" + argument + "\""};
    return {seconds, argument.substr(0, equals), argument.substr(equals + 1)};
}

// A time from the start of the input in seconds. One past the end, however far (infinity
// included), never comes.
double parseSeconds(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod also reads hexadecimal, which nobody means by a time.
    if (text.empty() || end != text.c_str() + text.size() || text.find_first_of("xX") != std::string::npos ||
        !(seconds >= 0.0))
        throw UsageError{"--set-at needs a time in seconds of 0 or more, got \"" + text + "\""};
    return seconds;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    // Takes the option's value and advances i past it.
    const auto value = [&](int& i) { return cli::optionValue(argc, argv, i); };
    // Checks the extension before any work is done, so a bad picture name fails as a usage error.
    const auto picture = [](const std::string& name) {
        if (!plot::isPictureName(name)) throw UsageError{"a picture is a .png or .svg file, not \"" + name + "\""};
        return std::filesystem::path(name);
    };
    for (int i = 1; i < argc; ++i) {
        if (cli::takeCommonOption(options, argc, argv, i)) continue;
        const std::string option = argv[i];
        if (option == "--curve") {
            options.curve = picture(value(i));
        } else if (option == "--curve-data") {
            options.curveData = value(i);
        } else if (option == "--reduction") {
            options.reduction = picture(value(i));
        } else if (option == "--reduction-data") {
            options.reductionData = value(i);
        } else if (option == "--list") {
            options.list = true;
        } else if (option == "--format") {
            const std::string format = value(i);
            if (format != "vst3" && format != "clap")
                throw UsageError{"--format is vst3 or clap, not \"" + format + "\""};
            options.clap = format == "clap";
        } else if (option == "--in") {
            options.input = value(i);
        } else if (option == "--out") {
            options.output = value(i);
        } else if (option == "--block") {
            const std::string text = value(i);
            char* end = nullptr;
            const long block = std::strtol(text.c_str(), &end, 10);
            // The whole text must be digits: "" leaves end at the start, reads 0 and is refused by
            // the range, while an overflowing number clamps to LONG_MAX and is refused as well.
            if (*end != '\0' || block < 1 || block > 65536)
                throw UsageError{"--block must be a whole number from 1 to 65536, got \"" + text + "\""};
            options.block = static_cast<int>(block);
        } else if (option == "--key") {
            options.key = value(i);
        } else if (option == "--double") {
            options.sample64 = true;
        } else if (option == "--set") {
            options.settings.push_back(parseSetting(value(i), 0.0));
        } else if (option == "--set-at") {
            // Kept as two statements so the time is read before the setting; each call to value
            // advances i.
            const double seconds = parseSeconds(value(i));
            options.automation.push_back(parseSetting(value(i), seconds));
        } else if (option == "--state-in") {
            options.stateIn = value(i);
        } else if (option == "--state-out") {
            options.stateOut = value(i);
        } else if (option == "--preset") {
            options.preset = value(i);
        } else if (option == "--save-preset") {
            options.savePresetName = value(i);
            // A name of only spaces and tabs counts as missing.
            if (options.savePresetName->find_first_not_of(" \t") == std::string::npos)
                throw UsageError{"--save-preset needs a name"};
        } else {
            throw UsageError{"unknown option \"" + option + "\""};
        }
    }
    // Help and version skip the combination checks, so they work alongside any other options.
    if (options.help || options.version) return options;
    if (options.processes() && (options.input.empty() || options.output.empty()))
        throw UsageError{"--in and --out go together"};
    if (!options.list && !options.curve && !options.processes())
        throw UsageError{"nothing to do: give --in and --out, --list or --curve"};
    if ((options.reduction || options.reductionData) && !options.processes())
        throw UsageError{"--reduction and --reduction-data need --in and --out"};
    if (options.curveData && !options.curve) throw UsageError{"--curve-data goes with --curve"};
    if (options.key && !options.processes()) throw UsageError{"--key needs --in and --out"};
    // The picture's stage shares come from a twin instance, which has no key to hear.
    if (options.key && (options.reduction || options.reductionData))
        throw UsageError{"--reduction and --reduction-data do not go with --key"};
    if (options.clap && (options.curve || options.reduction || options.reductionData))
        throw UsageError{"--curve and --reduction need the VST3 bundle"};
    // Without HOME, the default CLAP path is relative to the working directory.
    if (options.clap && options.bundle.empty()) {
        const char* home = std::getenv("HOME");
        options.bundle = std::filesystem::path(home ? home : ".") / ".clap" / "Orvalline.clap";
    }
    // Stable, so changes with the same time keep their command-line order and reach the plug-in in
    // that order within one block.
    std::stable_sort(options.automation.begin(), options.automation.end(),
                     [](const Setting& a, const Setting& b) { return a.seconds < b.seconds; });
    return options;
}

// A component state from a file: a regular file no larger than any state the plug-in takes, read
// without ever waiting on a FIFO or reading a device without end.
std::vector<uint8_t> readStateFile(const std::filesystem::path& path) {
    // The size limit and file-type checks are done by readSmallFile, reporting their outcome in
    // content.status.
    const platform::FileContent content =
        platform::readSmallFile(std::filesystem::absolute(path), framework::PluginBase::kMaxStateBytes);
    const std::string where = "could not read the state in " + path.string() + ": ";
    switch (content.status) {
    case platform::ReadStatus::read:
        return {content.bytes.begin(), content.bytes.end()};
    case platform::ReadStatus::missing:
        throw Failure{where + "there is no such file"};
    case platform::ReadStatus::notAFile:
        throw Failure{where + "not a regular file"};
    case platform::ReadStatus::tooLarge:
        throw Failure{where + "larger than any state (1 MiB)"};
    case platform::ReadStatus::unreadable:
        // Falls through to the throw below, which also covers any status outside these cases.
        break;
    }
    throw Failure{where + "the file cannot be read"};
}

// A parameter and the value the plug-in's own text conversion gives for a setting: normalised for
// VST3, plain for CLAP.
struct Change {
    // A VST3 parameter ID or a CLAP parameter ID, depending on which resolve produced it.
    uint32_t id = 0;
    double value = 0.0;
};

// The CLAP module, loaded and its plug-in created, as orvalline-render drives it.
class ClapEffect {
public:
    // The module is loaded before the plug-in is created from it; module_ is declared first, so
    // the plug-in is destroyed before its module.
    explicit ClapEffect(const std::filesystem::path& file) {
        std::string error;
        module_ = claphost::Module::load(file, error);
        if (!module_) throw Failure{error};
        plugin_ = claphost::Plugin::create(*module_, error);
        if (!plugin_) throw Failure{error};
    }
    claphost::Plugin& plugin() { return *plugin_; }
    std::vector<uint8_t> saveState() {
        std::optional<std::vector<uint8_t>> state = plugin_->saveState();
        if (!state) throw Failure{"the plug-in failed to save its state"};
        return std::move(*state);
    }
    bool restoreState(const std::vector<uint8_t>& bytes) { return plugin_->loadState(bytes); }
    std::string valueText(const std::string& name) {
        const std::optional<clap::clap_param_info_t> info = plugin_->findParameter(name);
        // A found parameter without a readable value is shown as if its value were 0.
        return info ? plugin_->valueText(info->id, plugin_->value(info->id).value_or(0.0)) : "n/a";
    }

private:
    std::unique_ptr<claphost::Module> module_;
    std::unique_ptr<claphost::Plugin> plugin_;
};

// Both failure messages match the VST3 overload, so the two formats report bad settings alike.
Change resolve(ClapEffect& effect, const Setting& setting) {
    const std::optional<clap::clap_param_info_t> info = effect.plugin().findParameter(setting.name);
    if (!info) throw Failure{"unknown parameter \"" + setting.name + "\" (see --list)"};
    const std::optional<double> value = effect.plugin().textToValue(info->id, setting.text);
    if (!value) throw Failure{"\"" + setting.name + "\" does not accept \"" + setting.text + "\""};
    return {info->id, *value};
}

// A value set before processing, as a host applies a user's edit.
void set(ClapEffect& effect, const Change& change) {
    // A single value event at offset 0, flushed outside processing.
    effect.plugin().flush({{claphost::Event::Kind::Value, 0, change.id, change.value}});
}

// Three columns, no unit, unlike the VST3 listing; bypass parameters are hidden.
void listParameters(ClapEffect& effect) {
    for (const clap::clap_param_info_t& info : effect.plugin().parameters())
        if (!(info.flags & clap::CLAP_PARAM_IS_BYPASS))
            std::printf("%u\t%s\t%s\n", info.id, info.name,
                        effect.plugin().valueText(info.id, effect.plugin().value(info.id).value_or(0.0)).c_str());
}

Change resolve(vsthost::Plugin& plugin, const Setting& setting) {
    vst3::ParameterInfo info{};
    if (!plugin.findParameter(setting.name, info))
        throw Failure{"unknown parameter \"" + setting.name + "\" (see --list)"};
    // Padded with zeros to at least 128 code units, the size of a VST3 String128, and always at
    // least one past the text, so the controller gets a zero-terminated buffer of the size it may
    // assume.
    std::u16string text = framework::toUtf16(setting.text);
    text.resize(std::max<size_t>(text.size() + 1, 128), u'\0');
    vst3::ParamValue normalized = 0.0;
    if (plugin.controller().getParamValueByString(info.id, text.data(), normalized) != vst3::kResultOk)
        throw Failure{"\"" + setting.name + "\" does not accept \"" + setting.text + "\""};
    return {info.id, normalized};
}

void set(vsthost::Plugin& plugin, const Change& change) {
    // Only the controller is told here; this runs before processing starts.
    plugin.controller().setParamNormalized(change.id, change.value);
}

void listParameters(vsthost::Plugin& plugin) {
    const vst3::int32 count = plugin.controller().getParameterCount();
    for (vst3::int32 i = 0; i < count; ++i) {
        vst3::ParameterInfo info{};
        // Parameters whose info cannot be read, and bypass and program-change parameters, are left
        // out.
        if (plugin.controller().getParameterInfo(i, info) != vst3::kResultOk ||
            (info.flags & (vst3::ParameterInfo::kIsBypass | vst3::ParameterInfo::kIsProgramChange)))
            continue;
        std::printf("%u\t%s\t%s\t%s\n", info.id, plugin.title(info).c_str(), plugin.valueText(info.id).c_str(),
                    plugin.units(info).c_str());
    }
}

// Closes the sound file it holds on every path out.
class SoundFile {
public:
    // Takes ownership of a possibly null handle; get() then returns null and the destructor does
    // nothing.
    explicit SoundFile(SNDFILE* file) : file_(file) {}
    ~SoundFile() {
        if (file_) sf_close(file_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SNDFILE* get() const { return file_; }
    // Completes the header of a file being written; false when that failed.
    bool close() { return sf_close(std::exchange(file_, nullptr)) == 0; }

private:
    SNDFILE* file_;
};

// Where the rendered WAV goes. A file is written under a temporary name of its own and put in
// place whole at the end, so neither a link planted there nor a file of the user's is ever written
// through or consumed. A character device or a FIFO (/dev/null, a pipe to a player) is written
// straight through, since replacing it with a file is never what the user meant; one that cannot
// seek gets the finished file at the end, as a WAV header is completed last.
class Output {
public:
    explicit Output(std::filesystem::path path) : path_(std::move(path)) {
        struct stat status {};
        // stat follows links, so a link to a device or FIFO is treated as that device.
        if (::stat(path_.c_str(), &status) == 0 && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
            device_.reset(openDevice(path_));
            if (!device_) throw Failure{platform::writeFailureText(path_, errno)};
            // A pipe cannot seek, so the WAV goes to an anonymous temporary file first and is
            // copied over in finish.
            if (::lseek(::fileno(device_.get()), 0, SEEK_CUR) < 0) {
                spool_.reset(std::tmpfile());
                if (!spool_) throw Failure{platform::writeFailureText(path_, errno)};
            }
            return;
        }
        // A regular file, or a path that does not exist yet, is written under a ".partial-" name
        // beside the target; its folders must already exist.
        file_.emplace(std::filesystem::absolute(path_), ".partial-", platform::PendingFile::Folders::mustExist);
        if (file_->descriptor() < 0) throw Failure{file_->failureText()};
    }

    // Where the sound file library writes.
    int descriptor() const {
        if (file_) return file_->descriptor();
        // The spool, when there is one, takes the writes instead of the device.
        return ::fileno(spool_ ? spool_.get() : device_.get());
    }
    // A write through the descriptor failed with this errno value (0 when it gave none).
    [[noreturn]] void fail(int error) {
        if (file_) {
            // EIO stands in when the write gave no errno, so the failure text always has a cause.
            file_->noteFailure(error != 0 ? error : EIO);
            throw Failure{file_->failureText()};
        }
        throw Failure{platform::writeFailureText(path_, error != 0 ? error : EIO)};
    }
    // Puts the finished file in place; a pipe receives it now.
    void finish() {
        if (file_) {
            // Only here does the finished file take the target's name.
            if (!file_->replaceTarget()) throw Failure{file_->failureText()};
            return;
        }
        if (spool_ && !copySpoolToDevice()) fail(errno);
    }

private:
    using File = std::unique_ptr<FILE, int (*)(FILE*)>;

    static FILE* openDevice(const std::filesystem::path& path) {
        // O_NOCTTY keeps a terminal given as --out from becoming the controlling terminal;
        // O_CLOEXEC keeps the descriptor out of child processes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        FILE* file = ::fdopen(fd, "wb");
        // The descriptor is closed here because no FILE owns it yet.
        if (!file) ::close(fd);
        return file;
    }

    bool copySpoolToDevice() {
        const int from = ::fileno(spool_.get());
        const int to = ::fileno(device_.get());
        // Rewinds the spool, which is positioned at its end after libsndfile wrote it.
        if (::lseek(from, 0, SEEK_SET) != 0) return false;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // End of file (0) means success, and a read error other than EINTR means failure.
            if (got <= 0) return got == 0;
            for (ssize_t done = 0; done < got;) {
                const ssize_t written = ::write(to, buffer + done, static_cast<size_t>(got - done));
                if (written < 0 && errno == EINTR) continue;
                // A write of 0 bytes counts as failure, so the loop cannot spin without progress.
                if (written <= 0) return false;
                done += written;
            }
        }
    }

    std::filesystem::path path_;
    std::optional<platform::PendingFile> file_;
    File device_{nullptr, &std::fclose};
    File spool_{nullptr, &std::fclose};
};

// Overloads on the sample pointer type let the templates below pick libsndfile's float or double
// calls.
sf_count_t readFrames(SNDFILE* file, float* data, sf_count_t frames) { return sf_readf_float(file, data, frames); }
sf_count_t readFrames(SNDFILE* file, double* data, sf_count_t frames) { return sf_readf_double(file, data, frames); }
sf_count_t writeFrames(SNDFILE* file, const float* data, sf_count_t frames) {
    return sf_writef_float(file, data, frames);
}
sf_count_t writeFrames(SNDFILE* file, const double* data, sf_count_t frames) {
    return sf_writef_double(file, data, frames);
}

struct Summary {
    sf_count_t frames = 0;
    // Left empty by the CLAP path and when the VST3 plug-in gives no reduction interface;
    // printSummary then prints "not reported".
    std::optional<double> peakReductionDb;  // when the format reports it
};

// A block's automation: each change due in it, with its offset.
using BlockChanges = std::vector<std::pair<int, Change>>;

// The key file, when there is one: open, checked, and read along with the input.
struct KeySource {
    // Null when there is no --key; KeyReader then returns no key channels.
    SNDFILE* file = nullptr;
    int channels = 0;
};

// Reads the key's frames for one block into two planar channels (a mono key in both); after the
// key's end, silence.
template <class Sample>
class KeyReader {
public:
    // With no file, channels is 0, and the max keeps the interleaved buffer at one sample per
    // frame.
    KeyReader(KeySource source, int block)
        : source_(source), interleaved_(static_cast<size_t>(block * std::max(source.channels, 1))),
          planar_(2, std::vector<Sample>(static_cast<size_t>(block))) {}
    const Sample* const* read(sf_count_t frames) {
        if (!source_.file) return nullptr;
        // A read error counts as 0 frames, so the whole block becomes silence.
        const sf_count_t got = std::max<sf_count_t>(readFrames(source_.file, interleaved_.data(), frames), 0);
        for (int c = 0; c < 2; ++c) {
            // Worked example: a mono key (1 channel) reads source channel 0 into both outputs; a
            // stereo key reads channel c into output c.
            const int from = std::min(c, source_.channels - 1);
            for (sf_count_t i = 0; i < frames; ++i)
                planar_[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    i < got ? interleaved_[static_cast<size_t>(i * source_.channels + from)] : Sample{};
        }
        // The pointers stay valid until the next read, since planar_ is never resized.
        pointers_ = {planar_[0].data(), planar_[1].data()};
        return pointers_.data();
    }

private:
    KeySource source_;
    std::vector<Sample> interleaved_;
    std::vector<std::vector<Sample>> planar_;
    std::array<const Sample*, 2> pointers_{};
};

// Reads the input block by block and writes what processBlock(channels, frames, changes, key)
// leaves in the channels through out to output; automation due before the end of a block arrives
// with it, at its offset, and the key's frames (null without a key) with it.
template <class Sample, class ProcessBlock>
sf_count_t renderBlocks(const Options& options, const std::vector<Change>& automation, SNDFILE* in,
                        const SF_INFO& inInfo, KeySource keySource, SNDFILE* out, Output& output,
                        ProcessBlock processBlock) {
    KeyReader<Sample> key(keySource, options.block);
    const int channels = inInfo.channels;
    const int block = options.block;
    // Sized for one full block; the last block may be shorter.
    std::vector<Sample> interleaved(static_cast<size_t>(block * channels));
    std::vector<std::vector<Sample>> planar(static_cast<size_t>(channels),
                                            std::vector<Sample>(static_cast<size_t>(block)));
    std::vector<Sample*> pointers;
    pointers.reserve(planar.size());
    for (auto& channel : planar)
        pointers.push_back(channel.data());

    cli::Progress progress(!options.quiet);
    sf_count_t done = 0;
    size_t nextAutomation = 0;
    BlockChanges changes;
    for (;;) {
        // A short read marks the last block, and 0 or a negative count ends the loop.
        const sf_count_t frames = readFrames(in, interleaved.data(), block);
        if (frames <= 0) break;
        for (sf_count_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                planar[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    interleaved[static_cast<size_t>(i * channels + c)];

        changes.clear();
        const sf_count_t blockEnd = done + frames;
        while (nextAutomation < automation.size()) {
            // In doubles: a time however far past the end stays past it instead of overflowing a count.
            const double due = std::floor(options.automation[nextAutomation].seconds * inInfo.samplerate);
            // The automation is sorted by time, so the first change not yet due ends the search.
            if (due >= static_cast<double>(blockEnd)) break;
            changes.emplace_back(static_cast<int>(std::max(0.0, due - static_cast<double>(done))),
                                 automation[nextAutomation]);
            ++nextAutomation;
        }
        // key.read is called once per block, so the key advances in step with the input.
        processBlock(pointers.data(), static_cast<int>(frames), changes, key.read(frames));

        for (sf_count_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<size_t>(i * channels + c)] =
                    planar[static_cast<size_t>(c)][static_cast<size_t>(i)];
        // Cleared so that output.fail receives only an errno this write set, or 0.
        errno = 0;
        if (writeFrames(out, interleaved.data(), frames) != frames) output.fail(errno);
        done += frames;
        // Progress is shown only when libsndfile knows the input's length.
        if (inInfo.frames > 0) progress.update(static_cast<double>(done) / static_cast<double>(inInfo.frames));
    }
    progress.finish();
    return done;
}

// Resolved in the order of options.automation, which renderBlocks indexes in parallel to read each
// change's time; an unknown name or text fails before the first block is read.
std::vector<Change> resolveAutomation(auto& plugin, const Options& options) {
    std::vector<Change> automation;
    for (const Setting& setting : options.automation)
        automation.push_back(resolve(plugin, setting));
    return automation;
}

[[noreturn]] void refused(const SF_INFO& inInfo) {
    throw Failure{"the plug-in refused " + std::to_string(inInfo.channels) + " channels at " +
                  std::to_string(inInfo.samplerate) + " Hz"};
}

// trace, if any, sees every block before and after the plug-in processes it.
template <class Sample>
Summary render(vsthost::Plugin& plugin, const Options& options, SNDFILE* in, const SF_INFO& inInfo, KeySource key,
               SNDFILE* out, Output& output, render::ReductionTrace* trace) {
    // The key's channel count is passed along; 0 without a key.
    if (!plugin.startProcessing(inInfo.samplerate, options.block, options.sample64, inInfo.channels, inInfo.channels,
                                key.channels))
        refused(inInfo);
    // Held for the whole render and released on every way out, failures included.
    const std::unique_ptr<vst3::IGainReductionInfo, void (*)(vst3::IGainReductionInfo*)> reduction(
        plugin.query<vst3::IGainReductionInfo>(), [](vst3::IGainReductionInfo* info) {
            if (info) info->release();
        });
    Summary summary;
    vsthost::ParameterChanges parameterChanges;
    summary.frames = renderBlocks<Sample>(
        options, resolveAutomation(plugin, options), in, inInfo, key, out, output,
        [&](Sample* const* channels, int frames, const BlockChanges& changes, const Sample* const* keyChannels) {
            // Rebuilt for every block from that block's due changes.
            parameterChanges.clear();
            for (const auto& [offset, change] : changes)
                parameterChanges.add(change.id, offset, change.value);
            // Before process, because the plug-in overwrites the channels in place and the trace
            // needs the input.
            if (trace) trace->beforeBlock(channels, frames, parameterChanges);
            if (plugin.process(channels, channels, frames, &parameterChanges, keyChannels) != vst3::kResultOk)
                throw Failure{"the plug-in failed to process a block"};
            if (trace) trace->afterBlock(channels, frames);
            // The deepest reduction over all blocks, starting from 0 dB, so reported gain never
            // shows as negative reduction.
            if (reduction)
                summary.peakReductionDb =
                    std::max(summary.peakReductionDb.value_or(0.0), -reduction->getGainReductionValueInDb());
        });
    plugin.stopProcessing();
    return summary;
}

// The CLAP module picks the sample size from the buffers it is given.
template <class Sample>
Summary render(ClapEffect& effect, const Options& options, SNDFILE* in, const SF_INFO& inInfo, KeySource key,
               SNDFILE* out, Output& output) {
    claphost::Plugin& plugin = effect.plugin();
    // Activation, then the start of processing; failure of either is reported as refused channels
    // and rate.
    if (!plugin.activate(inInfo.samplerate, static_cast<uint32_t>(options.block),
                         static_cast<uint32_t>(inInfo.channels)) ||
        !plugin.startProcessing())
        refused(inInfo);
    Summary summary;
    std::vector<claphost::Event> events;
    summary.frames = renderBlocks<Sample>(
        options, resolveAutomation(effect, options), in, inInfo, key, out, output,
        [&](Sample* const* channels, int frames, const BlockChanges& changes, const Sample* const* keyChannels) {
            events.clear();
            for (const auto& [offset, change] : changes)
                events.push_back(
                    {claphost::Event::Kind::Value, static_cast<uint32_t>(offset), change.id, change.value});
            // Only an error result fails the render; every other process status is accepted.
            if (plugin.process(channels, static_cast<uint32_t>(frames), events, keyChannels) ==
                clap::CLAP_PROCESS_ERROR)
                throw Failure{"the plug-in failed to process a block"};
        });
    // Processing stops before deactivation, the reverse of the start.
    plugin.stopProcessing();
    plugin.deactivate();
    return summary;
}

// A preset file read and checked as the editor loads it, given to the plug-in as its state.
void loadPreset(auto& plugin, const std::filesystem::path& path, bool quiet) {
    std::string error;
    // The preset is read and checked as the editor does it before it reaches the plug-in.
    const std::optional<presets::PresetRecord> preset =
        presets::readPresetForLoading(std::filesystem::absolute(path), error);
    // The error text comes from the preset reader and is shown after the file's path.
    if (!preset) throw Failure{"could not load the preset " + path.string() + ": " + error};
    // The state chunk ends with the host-bypass flag, exactly where a component state keeps it.
    if (!plugin.restoreState(preset->state))
        throw Failure{"could not load the preset " + path.string() + ": " +
                      std::string(presets::PresetStore::kDamagedStateText)};
    if (!quiet) std::printf("loaded preset %s\n", path.c_str());
}

// The plug-in's state saved as a preset in the user's presets folder, named and written as the
// editor's Save does (a preset of the same name is replaced).
void savePreset(auto& plugin, const std::string& name, bool quiet) {
    // Saved after any render, so the preset holds the settings as processing left them, automation
    // included.
    std::vector<uint8_t> state = plugin.saveState();
    // A component state is the state chunk, the framework's copy of the host-bypass flag and the
    // A/B slots; a preset holds the chunk alone.
    const std::optional<presets::StateChunk::Parsed> chunk = presets::StateChunk::parse(state);
    if (!chunk) throw Failure{"the plug-in gave no state to save"};
    // Truncated to the state chunk: its values plus the four bytes after valuesEnd; the
    // framework's bypass copy and the A/B slots that follow are dropped.
    state.resize(chunk->valuesEnd + 4);
    std::string error;
    const std::optional<std::filesystem::path> path =
        presets::writePresetFile(presets::presetsFolder(), name, state, error);
    if (!path) throw Failure{error};
    if (!quiet) std::printf("saved preset %s\n", path->c_str());
}

// The state from --state-in, then --preset, then every --set, as a host restores a project and
// the user loads a preset and edits it.
void applyInitialSettings(auto& plugin, const Options& options) {
    // The state comes first, so a preset and then each --set override it in turn.
    if (options.stateIn && !plugin.restoreState(readStateFile(*options.stateIn)))
        throw Failure{"the plug-in rejected the state in " + options.stateIn->string()};
    if (options.preset) loadPreset(plugin, *options.preset, options.quiet);
    for (const Setting& setting : options.settings)
        set(plugin, resolve(plugin, setting));
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::string error;
    // The whole text is written at once, as writeFileAtomically promises, or the call fails with a
    // message.
    if (!platform::writeFileAtomically(std::filesystem::absolute(path), text, error)) throw Failure{error};
}

void drawCurves(vsthost::Module& module, vsthost::Plugin& plugin, const Options& options) {
    // Measured from a copy of the plug-in's saved state.
    const render::StaticCurves curves = render::measureStaticCurves(module, plugin.saveState());
    if (options.curveData) writeText(*options.curveData, render::staticCurvesTable(curves));
    render::drawStaticCurves(curves, render::settingsTitle(plugin, "Orvalline static curves (1 kHz sine, measured)"),
                             *options.curve);
}

void printSummary(const Options& options, const SF_INFO& inInfo, const Summary& summary,
                  const std::string& autoGainText) {
    if (options.quiet) return;
    // Kept when the format or plug-in gave no reduction value.
    char reduction[64] = "not reported";
    if (summary.peakReductionDb) std::snprintf(reduction, sizeof reduction, "%.1f dB", *summary.peakReductionDb);
    std::printf(
        "%s -> %s: %lld frames, %d channel(s), %d Hz, %s-bit processing; peak gain reduction %s; auto gain %s\n",
        options.input.c_str(), options.output.c_str(), static_cast<long long>(summary.frames), inInfo.channels,
        inInfo.samplerate, options.sample64 ? "64" : "32", reduction, autoGainText.c_str());
}

std::string autoGainText(vsthost::Plugin& plugin) {
    vst3::ParameterInfo autoGain{};
    // "n/a" when the plug-in has no parameter of that name.
    return plugin.findParameter("Auto Gain", autoGain) ? plugin.valueText(autoGain.id) : "n/a";
}

std::string autoGainText(ClapEffect& effect) { return effect.valueText("Auto Gain"); }

// Opens the input and the output and hands them to work(in, inInfo, out, output), which renders
// and returns the summary. The output, the state and the preset are then written, and nothing is
// put in place until all of them were: a failure on the way, the preset's included, leaves every
// file as it was.
template <class Work>
void processFiles(auto& plugin, const Options& options, Work work) {
    SF_INFO inInfo{};
    // Opened before the output is touched, so a bad input leaves the output path alone.
    SoundFile in(sf_open(options.input.c_str(), SFM_READ, &inInfo));
    if (!in.get()) throw Failure{"cannot read " + options.input.string() + ": " + sf_strerror(nullptr)};
    if (inInfo.channels != 1 && inInfo.channels != 2)
        throw Failure{options.input.string() + " has " + std::to_string(inInfo.channels) +
                      " channels; only mono and stereo are supported"};

    SF_INFO keyInfo{};
    // Opened only when --key was given; otherwise the holder is empty.
    SoundFile key(options.key ? sf_open(options.key->c_str(), SFM_READ, &keyInfo) : nullptr);
    if (options.key) {
        if (!key.get()) throw Failure{"cannot read " + options.key->string() + ": " + sf_strerror(nullptr)};
        if (keyInfo.channels != 1 && keyInfo.channels != 2)
            throw Failure{options.key->string() + " has " + std::to_string(keyInfo.channels) +
                          " channels; only mono and stereo are supported"};
        // The key is read frame for frame against the input, so it must run at the same rate.
        if (keyInfo.samplerate != inInfo.samplerate)
            throw Failure{options.key->string() + " is at " + std::to_string(keyInfo.samplerate) +
                          " Hz; the key must be at the input's rate, " + std::to_string(inInfo.samplerate) + " Hz"};
    }

    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    // The output keeps the input's rate and channels; its sample size follows --double.
    outInfo.format = SF_FORMAT_WAV | (options.sample64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    // Created after the input and key checks, so a bad input never opens anything for writing.
    Output output(options.output);
    Summary summary;
    {
        errno = 0;
        // SF_FALSE leaves the descriptor open for Output, which owns it and may still copy a spool
        // from it.
        SoundFile out(sf_open_fd(output.descriptor(), SFM_WRITE, &outInfo, SF_FALSE));
        if (!out.get()) output.fail(errno);
        summary = work(in.get(), inInfo, KeySource{key.get(), keyInfo.channels}, out.get(), output);
        errno = 0;
        // Closing completes the WAV header; its failure is reported like a write failure.
        if (!out.close()) output.fail(errno);
    }
    std::optional<platform::PendingFile> stateOut;
    if (options.stateOut) {
        // The state is saved after the render, so it holds what processing left.
        const std::vector<uint8_t> state = plugin.saveState();
        stateOut.emplace(std::filesystem::absolute(*options.stateOut), ".partial-",
                         platform::PendingFile::Folders::mustExist);
        if (!stateOut->write({reinterpret_cast<const char*>(state.data()), state.size()}))
            throw Failure{stateOut->failureText()};
    }
    // Written before any target is replaced; if it fails, neither the state nor the output has
    // been put in place.
    if (options.savePresetName) savePreset(plugin, *options.savePresetName, options.quiet);
    // The state file replaces its target before the output does; the output is always the last
    // file put in place.
    if (stateOut && !stateOut->replaceTarget()) throw Failure{stateOut->failureText()};
    output.finish();
    // Printed only after every file is in place.
    printSummary(options, inInfo, summary, autoGainText(plugin));
}

void process(vsthost::Module& module, vsthost::Plugin& plugin, const Options& options) {
    processFiles(plugin, options, [&](SNDFILE* in, const SF_INFO& inInfo, KeySource key, SNDFILE* out, Output& output) {
        std::unique_ptr<render::ReductionTrace> trace;
        // Created before render starts the main instance, as the trace's constructor requires.
        if (options.reduction || options.reductionData)
            trace = std::make_unique<render::ReductionTrace>(module, plugin, inInfo.samplerate, options.block,
                                                             options.sample64, inInfo.channels);
        const std::vector<std::string> title =
            render::settingsTitle(plugin, "Orvalline on " + options.input.filename().string());
        // Read before the render, since automation may change the model during it.
        const std::string firstModel = plugin.valueText(product::kLeftModel);
        const Summary summary = options.sample64
                                    ? render<double>(plugin, options, in, inInfo, key, out, output, trace.get())
                                    : render<float>(plugin, options, in, inInfo, key, out, output, trace.get());
        // The trace exists here, since either reduction option creates it.
        if (options.reductionData) writeText(*options.reductionData, render::reductionTable(trace->rows()));
        if (options.reduction) {
            // Worked example: a model automated from "A" to "B" gives the label "A, then B stage";
            // with no change it reads "A stage".
            const std::string lastModel = plugin.valueText(product::kLeftModel);
            render::drawReduction(
                trace->rows(), (lastModel == firstModel ? firstModel : firstModel + ", then " + lastModel) + " stage",
                title, *options.reduction);
        }
        return summary;
    });
}

void process(ClapEffect& effect, const Options& options) {
    processFiles(effect, options, [&](SNDFILE* in, const SF_INFO& inInfo, KeySource key, SNDFILE* out, Output& output) {
        return options.sample64 ? render<double>(effect, options, in, inInfo, key, out, output)
                                : render<float>(effect, options, in, inInfo, key, out, output);
    });
}

}  // namespace

int main(int argc, char** argv) {
    return cli::runTool(kTool, argc, argv, parseOptions, [](const Options& options) {
        if (options.clap) {
            ClapEffect effect(options.bundle);
            applyInitialSettings(effect, options);
            // Settings are applied before listing, so --list shows the values after --state-in,
            // --preset and --set.
            if (options.list) listParameters(effect);
            // A render saves the preset before it puts its files in place.
            if (options.processes())
                process(effect, options);
            else if (options.savePresetName)
                savePreset(effect, *options.savePresetName, options.quiet);
            return;
        }
        std::string error;
        // The VST3 bundle, given or found by default, is loaded once and shared by the curves, the
        // render and the trace's twin.
        auto module = vsthost::Module::load(options.bundle, error);
        if (!module) throw Failure{error};
        auto plugin = vsthost::Plugin::create(*module, error);
        if (!plugin) throw Failure{error};
        applyInitialSettings(*plugin, options);
        if (options.list) listParameters(*plugin);
        // The curves are drawn from the initial settings, before any render changes the plug-in's
        // state.
        if (options.curve) drawCurves(*module, *plugin, options);
        if (options.processes())
            process(*module, *plugin, options);
        else if (options.savePresetName)
            savePreset(*plugin, *options.savePresetName, options.quiet);
    });
}
