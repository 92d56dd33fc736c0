// A state or a preset that is loaded and saved again comes out byte for byte: every parameter
// keeps its plain value, whatever way it comes in. Each row of the table puts every parameter at
// one kind of value: its range's ends, a value that a trip through the normalised range shifts in
// its last bits, and the value just below the top.
#include "core/Orvalline.h"
#include "platform/Files.h"
#include "presets/PresetStore.h"
#include "product/Parameters.h"
#include "tests/lv2/Lv2Host.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"
#include "tools/host/ClapHost.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

enum class Row { Minimum, Maximum, ShiftedByNormalising, BelowMaximum };
constexpr Row kRows[] = {Row::Minimum, Row::Maximum, Row::ShiftedByNormalising, Row::BelowMaximum};

const char* nameOf(Row row) {
    switch (row) {
    case Row::Minimum:
        return "minimum";
    case Row::Maximum:
        return "maximum";
    case Row::ShiftedByNormalising:
        return "shifted by normalising";
    case Row::BelowMaximum:
        return "below the maximum";
    }
    return "";
}

double valueFor(const framework::Parameter& param, Row row) {
    const double low = param.minimum();
    const double high = param.maximum();
    if (!param.isContinuous()) {
        if (row == Row::Minimum) return low;
        if (row == Row::Maximum) return high;
        return row == Row::BelowMaximum ? high - 1.0 : std::round(0.5 * (low + high));
    }
    switch (row) {
    case Row::Minimum:
        return low;
    case Row::Maximum:
        return high;
    case Row::BelowMaximum:
        return std::nextafter(high, low);
    case Row::ShiftedByNormalising:
        break;
    }
    // The first of a few odd values that the normalised trip does not give back (a range whose
    // width is a power of two may have none).
    for (int k = 1; k < 97; ++k) {
        const double value = low + (high - low) * k / 97.0;
        if (param.fromNormalized(param.toNormalized(value)) != value) return value;
    }
    return low + (high - low) / 3.0;
}

// The plug-in with every parameter at the row's value; the state it saves, as a host stores it.
Bytes stateFor(Row row) {
    core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
    for (int i = 0; i < product::kNumParams; ++i)
        plugin.SetParamFromHost(i, valueFor(plugin.GetParam(i), row));
    framework::ByteChunk chunk;
    EXPECT_TRUE(plugin.WriteComponentState(chunk));
    return {chunk.data(), chunk.data() + chunk.size()};
}

Bytes bytesOf(const fs::path& file) {
    const std::optional<std::string> text = platform::readWholeFile(file);
    EXPECT_TRUE(text) << file;
    return text ? Bytes(text->begin(), text->end()) : Bytes();
}

class PlainValues : public ::testing::Test {
protected:
    testsupport::TempFolder temp_{testsupport::TempFolder::UpdateChecks::Off};
};

}  // namespace

TEST_F(PlainValues, Vst3StatesComeBackAsTheyWentInAndTheHostsEchoChangesNothing) {
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = vsthost::Plugin::create(*module, error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(plugin->startProcessing(48000.0, 64, false, 2, 2));
    for (const Row row : kRows) {
        const Bytes state = stateFor(row);
        ASSERT_TRUE(plugin->restoreState(state)) << nameOf(row);
        EXPECT_EQ(plugin->saveState(), state) << nameOf(row);

        // A host sends what it shows back as edits, in the normalised form it was given: to the
        // controller and, in the next block, to the processor.
        vst3::IEditController& controller = plugin->controller();
        vsthost::ParameterChanges echo;
        for (vst3::ParamID id = 0; id < product::kNumParams; ++id) {
            const vst3::ParamValue shown = controller.getParamNormalized(id);
            EXPECT_EQ(controller.setParamNormalized(id, shown), vst3::kResultOk);
            echo.add(id, 0, shown);
        }
        std::vector<float> left(64), right(64);
        float* channels[2] = {left.data(), right.data()};
        EXPECT_EQ(plugin->process(channels, channels, 64, &echo), vst3::kResultOk);
        EXPECT_EQ(plugin->saveState(), state) << nameOf(row) << ", after the host's echo";
    }
    plugin->stopProcessing();
}

TEST_F(PlainValues, ClapStatesComeBackAsTheyWentIn) {
    std::string error;
    auto module = claphost::Module::load(ORVALLINE_CLAP_MODULE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = claphost::Plugin::create(*module, error);
    ASSERT_TRUE(plugin) << error;
    for (const Row row : kRows) {
        const Bytes state = stateFor(row);
        ASSERT_TRUE(plugin->loadState(state)) << nameOf(row);
        EXPECT_EQ(plugin->saveState(), state) << nameOf(row);
    }
}

TEST_F(PlainValues, Lv2StatesComeBackAsTheyWentIn) {
    auto plugin = lv2test::Instance::create(48000.0, 64);
    ASSERT_TRUE(plugin);
    plugin->run(64);
    for (const Row row : kRows) {
        lv2test::Instance::Property property = plugin->save();
        property.bytes = stateFor(row);
        ASSERT_EQ(plugin->restore(&property), LV2_STATE_SUCCESS) << nameOf(row);
        plugin->run(64);
        EXPECT_EQ(plugin->save().bytes, property.bytes) << nameOf(row);
    }
}

// The editor's Load and Save, in every format alike: the file saved again is the file loaded.
TEST_F(PlainValues, APresetLoadedInTheEditorSavesAsTheSameFile) {
    for (const Row row : kRows) {
        const std::string name = std::string("Row ") + nameOf(row);
        core::Orvalline saving{core::Orvalline::UpdateWorkerStart::Off};
        for (int i = 0; i < product::kNumParams; ++i)
            saving.SetParamFromHost(i, valueFor(saving.GetParam(i), row));
        saving.presets().savePreset(name, false);
        const fs::path file = presets::presetPathForName(presets::presetsFolder(), name, "Preset");
        const Bytes saved = bytesOf(file);

        core::Orvalline loading{core::Orvalline::UpdateWorkerStart::Off};
        std::string error;
        const std::optional<presets::PresetRecord> record = presets::readPresetForLoading(file, error);
        ASSERT_TRUE(record) << error;
        loading.presets().loadPreset(*record);
        for (int i = 0; i < product::kNumParams; ++i)
            EXPECT_EQ(loading.GetParam(i).value(), saving.GetParam(i).value())
                << nameOf(row) << ": " << loading.GetParam(i).name();
        loading.presets().savePreset(name, false);
        EXPECT_EQ(bytesOf(file), saved) << nameOf(row);
    }
}

// orvalline-render with each module: a state and a preset in, the same state and preset out.
TEST_F(PlainValues, TheCommandLineSavesWhatItLoaded) {
    struct Module {
        const char* name;
        std::vector<std::string> options;
    };
    const Module modules[] = {{"VST3", {"--bundle", ORVALLINE_BUNDLE}},
                              {"CLAP", {"--format", "clap", "--bundle", ORVALLINE_CLAP_MODULE}}};
    // A few frames of silence to render, since the state is saved after processing.
    std::string wav = "RIFF";
    const auto put = [&wav](uint32_t value, int bytes) { wav.append(reinterpret_cast<const char*>(&value), bytes); };
    put(36 + 256, 4);
    wav += "WAVEfmt ";
    put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(48000 * 4, 4), put(4, 2), put(16, 2);
    wav += "data";
    put(256, 4);
    wav.append(256, '\0');
    const std::vector<std::string> render = {ORVALLINE_RENDER, "--quiet",
                                             "--in",           temp_.write("in.wav", wav).string(),
                                             "--out",          (temp_.path() / "out.wav").string()};
    for (const Module& module : modules) {
        for (const Row row : kRows) {
            const std::string label = std::string(module.name) + ", " + nameOf(row);
            const Bytes state = stateFor(row);
            const fs::path stateIn = temp_.write("in.state", std::string(state.begin(), state.end()));
            const fs::path stateOut = temp_.path() / "out.state";
            const std::string name = "Round trip";
            std::vector<std::string> arguments = render;
            arguments.insert(arguments.end(),
                             {"--state-in", stateIn.string(), "--state-out", stateOut.string(), "--save-preset", name});
            arguments.insert(arguments.end(), module.options.begin(), module.options.end());
            testsupport::ProgramRun run = testsupport::runProgram({.arguments = arguments, .errorsWithOutput = true});
            ASSERT_EQ(run.exitCode, 0) << label << ": " << run.output;
            EXPECT_EQ(bytesOf(stateOut), state) << label;

            const fs::path preset = presets::presetPathForName(presets::presetsFolder(), name, "Preset");
            const Bytes saved = bytesOf(preset);
            arguments = render;
            arguments.insert(arguments.end(), {"--preset", preset.string(), "--save-preset", name});
            arguments.insert(arguments.end(), module.options.begin(), module.options.end());
            run = testsupport::runProgram({.arguments = arguments, .errorsWithOutput = true});
            ASSERT_EQ(run.exitCode, 0) << label << ": " << run.output;
            EXPECT_EQ(bytesOf(preset), saved) << label << ", the preset";
        }
    }
}
