// orvalline-snapshot: opens the editor of a VST3 effect bundle the way a host of this platform
// does (its IPlugView embedded in a window of ours, driven by our loop: HostWindow), feeds the
// effect a short test signal so the meters move, and writes the window's picture as a PNG at its
// physical size.
#include "framework/Text.h"
#include "platform/Files.h"
#include "presets/StateChunk.h"
#include "tools/cli/CommandLine.h"
#include "tools/host/VstHost.h"
#include "tools/snapshot/HostWindow.h"
#include "vst3/gui.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using cli::Failure;
using cli::UsageError;

// Also the source of the manual page (help2man): sections are "Name:" lines, options are indented.
const cli::Tool kTool{"orvalline-snapshot", R"(Usage: orvalline-snapshot --out FILE.png [OPTION]...
Open the Orvalline VST3 plug-in's editor as a host does, play half a second of a 1 kHz tone
through it so the meters show something, and write the window as a PNG at its physical size.
On Linux, without DISPLAY it starts an Xvfb of its own.

Options:
  --out FILE.png         where to write the picture
  --set "NAME=TEXT"      set a parameter first, in the plug-in's own words (--set "Ratio=8");
                         orvalline-render --list shows the names
  --scale X              the window scale, 0.75 to 2 (default 1)
  --theme N              the colour theme, 0 to 5: Green, Red, Orange, Blue, Purple, DAW color
  --bundle PATH          the VST3 bundle to load; by default the first Orvalline.vst3 in
                         ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3
  --quiet                print nothing but errors
  --help                 show this help and exit
  --version              show the version and exit

The exit status is 0 on success, 1 when the work failed and 2 for a mistake in the command line.

Examples:
  orvalline-snapshot --out editor.png --set "Left Model=KR-XT" --scale 2 --theme 3
)"};

struct Options : cli::CommonOptions {
    std::filesystem::path output;
    std::vector<std::pair<std::string, std::string>> settings;
    double scale = 1.0;
    std::optional<int> theme;
};

double parseNumber(const std::string& option, const std::string& text, double low, double high, const char* range) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= low && value <= high))
        throw UsageError{option + " must be " + range + ", got \"" + text + "\""};
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    const auto value = [&](int& i) { return cli::optionValue(argc, argv, i); };
    for (int i = 1; i < argc; ++i) {
        if (cli::takeCommonOption(options, argc, argv, i)) continue;
        const std::string option = argv[i];
        if (option == "--out") {
            options.output = value(i);
        } else if (option == "--scale") {
            options.scale = parseNumber(option, value(i), 0.75, 2.0, "a number from 0.75 to 2");
        } else if (option == "--theme") {
            const std::string text = value(i);
            const double theme = parseNumber(option, text, 0, 5, "a whole number from 0 to 5");
            if (theme != std::floor(theme))
                throw UsageError{"--theme must be a whole number from 0 to 5, got \"" + text + "\""};
            options.theme = static_cast<int>(theme);
        } else if (option == "--set") {
            const std::string setting = value(i);
            const size_t equals = setting.find('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError{"expected NAME=TEXT, got \"" + setting + "\""};
            options.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else {
            throw UsageError{"unknown option \"" + option + "\""};
        }
    }
    if (!options.help && !options.version && options.output.empty()) throw UsageError{"--out is required"};
    return options;
}

// The colour theme lives in the instance's state, so it is set the way a host restoring a project
// sets it: the plug-in's own state with the theme changed.
void applyTheme(vsthost::Plugin& plugin, int theme) {
    std::optional<presets::StateChunk::Parsed> state = presets::StateChunk::parse(plugin.saveState());
    if (!state) throw Failure{"the plug-in's state has no colour theme"};
    state->chunk.colourTheme = theme;
    if (!plugin.restoreState(state->chunk.bytes()))
        throw Failure{"the plug-in rejected its own state with theme " + std::to_string(theme)};
}

// A setting, converted by the plug-in's own text conversion, as a host's generic editor would.
void applySetting(vsthost::Plugin& plugin, const std::string& name, const std::string& text) {
    vst3::ParameterInfo info{};
    if (!plugin.findParameter(name, info)) throw Failure{"unknown parameter \"" + name + "\""};
    std::u16string wide = framework::toUtf16(text);
    wide.resize(std::max<size_t>(wide.size() + 1, 128), u'\0');
    vst3::ParamValue normalized = 0.0;
    if (plugin.controller().getParamValueByString(info.id, wide.data(), normalized) != vst3::kResultOk)
        throw Failure{"\"" + name + "\" does not accept \"" + text + "\""};
    plugin.controller().setParamNormalized(info.id, normalized);
}

// The picture as a PNG, written whole or not at all.
bool writePng(const framework::PixelBuffer& picture, const std::filesystem::path& path) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.Row(y), picture.width,
                    reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride));
    cairo_surface_mark_dirty(surface);
    std::string png;
    const auto append = [](void* closure, const unsigned char* bytes, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        return CAIRO_STATUS_SUCCESS;
    };
    const bool encoded = cairo_surface_write_to_png_stream(surface, append, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // The file code takes absolute paths only; the command line's are relative to the working folder.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return encoded && !error && platform::writeFileAtomically(absolute, png);
}

// Runs a 1 kHz sine at -6 dBFS with a slow swell through the effect for about half a second, in
// 10 ms blocks, while the host loop runs, so the meters have something to show.
void playTestSignal(vsthost::Plugin& plugin, editorhost::HostWindow& host) {
    constexpr int kRate = 48000;
    constexpr int kBlock = 480;
    if (!plugin.startProcessing(kRate, kBlock, false, 2, 2)) throw Failure{"the plug-in refused stereo at 48000 Hz"};
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    long long n = 0;
    for (int block = 0; block < 50; ++block) {
        for (int i = 0; i < kBlock; ++i, ++n) {
            const double t = static_cast<double>(n) / kRate;
            const double level = 0.5 * (0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 1.5 * t));
            left[static_cast<size_t>(i)] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
            right[static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
        }
        if (plugin.process(channels, channels, kBlock, nullptr) != vst3::kResultOk)
            throw Failure{"the plug-in failed to process"};
        host.pump(10);
    }
}

void snapshot(const Options& options) {
    std::string error;
    auto module = vsthost::Module::load(options.bundle, error);
    if (!module) throw Failure{error};
    auto plugin = vsthost::Plugin::create(*module, error);
    if (!plugin) throw Failure{error};
    if (options.theme) applyTheme(*plugin, *options.theme);
    for (const auto& [name, text] : options.settings)
        applySetting(*plugin, name, text);

    vst3::IPlugView* view = plugin->controller().createView("editor");
    if (!view) throw Failure{"the plug-in has no editor"};
    struct ViewReference {
        vst3::IPlugView* view;
        ~ViewReference() { view->release(); }
    } reference{view};

    // The size the host gives the window for the scale, passed through the editor's constraint.
    const auto physical = [](double base, double scale) { return static_cast<vst3::int32>(std::lround(base * scale)); };
    vst3::ViewRect size{0, 0, physical(720, options.scale), physical(508, options.scale)};
    view->checkSizeConstraint(&size);
    editorhost::HostWindow host(size.getWidth(), size.getHeight());
    view->setFrame(&host.frame());
    // Closed and out of the frame before the host's window goes, whatever happens meanwhile.
    struct ViewInFrame {
        vst3::IPlugView* view;
        ~ViewInFrame() {
            view->removed();
            view->setFrame(nullptr);
        }
    } inFrame{view};

    if (view->attached(host.parent(), editorhost::HostWindow::kPlatformType) != vst3::kResultOk)
        throw Failure{"the editor could not be opened"};
    view->onSize(&size);
    host.pump(50);
    playTestSignal(*plugin, host);
    host.pump(100);
    const framework::PixelBuffer picture = host.capture();
    plugin->stopProcessing();
    if (!writePng(picture, options.output)) throw Failure{"cannot write " + platform::utf8Of(options.output)};
    if (!options.quiet)
        std::printf("%s: %dx%d\n", platform::utf8Of(options.output).c_str(), size.getWidth(), size.getHeight());
}

}  // namespace

int main(int argc, char** argv) { return cli::runTool(kTool, argc, argv, parseOptions, snapshot); }
