// One LV2 instance through lilv: the sample rates it accepts, its state as the VST3 component state,
// the refusals of bad state, host presets made of port values, and the host's bypass.
#include "Lv2Host.h"
#include "core/Orvalline.h"
#include "editor/StatusTexts.h"
#include "framework/lv2/Lv2Plugin.h"
#include "product/Identity.h"
#include "product/Parameters.h"
#include "tests/support/SignalSteps.h"
#include "tests/support/StateChunkBuilder.h"
#include "tools/host/VstHost.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using enum product::ParamIndex;

namespace {

using lv2test::Instance;
using lv2test::World;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Plain values that every path carries exactly (their normalised forms are exact binary fractions).
const std::vector<std::pair<int, double>> kSettings = {{kDrive, 6.0}, {kRatio, 3.0},   {kLeftModel, 1.0},
                                                       {kMix, 50.0},  {kOutput, -6.0}, {kXtWarmth, 1.0}};

void applyToLv2(Instance& instance, const std::vector<std::pair<int, double>>& settings) {
    for (const auto& [index, value] : settings)
        instance.control(
            framework::lv2::portSymbol(product::parameterTable()[static_cast<size_t>(index)].name).c_str()) =
            static_cast<float>(value);
    instance.run(kBlock);
}

// The VST3 component state of an instance of the VST3 bundle with these settings.
std::vector<uint8_t> vst3State(const std::vector<std::pair<int, double>>& settings,
                               const std::vector<uint8_t>* restoreFirst = nullptr) {
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    EXPECT_TRUE(module) << error;
    auto plugin = vsthost::Plugin::create(*module, error);
    EXPECT_TRUE(plugin) << error;
    if (restoreFirst) {
        EXPECT_TRUE(plugin->restoreState(*restoreFirst));
    }
    for (const auto& [index, value] : settings) {
        const auto& row = product::parameterTable()[static_cast<size_t>(index)];
        plugin->controller().setParamNormalized(static_cast<vst3::ParamID>(index),
                                                (value - row.minimum) / (row.maximum - row.minimum));
    }
    return plugin->saveState();
}

TEST(Lv2Instance, RefusesSampleRatesItCannotRunAt) {
    const double refused[] = {
        0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0, 1e9};
    for (double rate : refused)
        EXPECT_EQ(Instance::create(rate, kBlock), nullptr) << rate;
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0})
        EXPECT_NE(Instance::create(rate, kBlock), nullptr) << rate;
}

TEST(Lv2Instance, SavesTheVst3ComponentStateAsOneChunk) {
    auto instance = Instance::create(kRate, kBlock);
    ASSERT_TRUE(instance);
    applyToLv2(*instance, kSettings);
    const Instance::Property saved = instance->save();
    EXPECT_EQ(saved.type, World::get().map().map(LV2_ATOM__Chunk));
    EXPECT_EQ(saved.key, World::get().map().map((std::string(lv2test::kPluginUri) + "#state").c_str()));
    EXPECT_EQ(saved.bytes, vst3State(kSettings));
}

// A state made by one format restores in the other: values, and the settings that are not
// parameters (here the colour theme, 32-bit little-endian at offset 8 of the chunk).
TEST(Lv2Instance, StateMovesBetweenTheFormatsUnchanged) {
    std::vector<uint8_t> fromVst3 = vst3State(kSettings);
    ASSERT_GT(fromVst3.size(), 12u);
    fromVst3[8] = 2;  // "Orange"
    const std::vector<uint8_t> withTheme = vst3State({}, &fromVst3);
    ASSERT_EQ(withTheme, fromVst3);

    auto instance = Instance::create(kRate, kBlock);
    ASSERT_TRUE(instance);
    Instance::Property property = instance->save();
    property.bytes = withTheme;
    ASSERT_EQ(instance->restore(&property), LV2_STATE_SUCCESS);
    const Instance::Property saved = instance->save();
    EXPECT_EQ(saved.bytes, withTheme);
    EXPECT_EQ(vst3State({}, &saved.bytes), withTheme);
}

// A missing, foreign-typed or damaged property is refused and the instance keeps its state.
TEST(Lv2Instance, RefusesBadStateAndKeepsItsOwn) {
    auto instance = Instance::create(kRate, kBlock);
    ASSERT_TRUE(instance);
    applyToLv2(*instance, kSettings);
    const Instance::Property before = instance->save();
    ASSERT_FALSE(before.bytes.empty());

    Instance::Property foreign = before;
    foreign.type = World::get().map().map(LV2_ATOM__String);
    Instance::Property truncated = before;
    truncated.bytes.resize(100);  // the header and part of the values
    std::vector<uint8_t> defaults = vst3State({});
    Instance::Property truncatedOther = before;
    truncatedOther.bytes.assign(defaults.begin(), defaults.begin() + 150);
    Instance::Property empty = before;
    empty.bytes.clear();
    std::mt19937 random(23);
    Instance::Property noise = before;
    noise.bytes.resize(std::size_t{1} << 20);
    for (uint8_t& byte : noise.bytes)
        byte = static_cast<uint8_t>(random());
    Instance::Property shortNoise = noise;
    shortNoise.bytes.resize(180);  // the framework format's length
    Instance::Property damaged = before;
    damaged.bytes[0] ^= 0xFF;
    Instance::Property notANumber = before;
    notANumber.bytes.assign(180, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(notANumber.bytes.data(), &nan, sizeof nan);

    const struct {
        const char* what;
        const Instance::Property* property;
        LV2_State_Status status;
    } cases[] = {
        {"missing", nullptr, LV2_STATE_ERR_NO_PROPERTY},
        {"foreign type", &foreign, LV2_STATE_ERR_BAD_TYPE},
        {"truncated", &truncated, LV2_STATE_ERR_UNKNOWN},
        {"truncated default state", &truncatedOther, LV2_STATE_ERR_UNKNOWN},
        {"empty", &empty, LV2_STATE_ERR_UNKNOWN},
        {"1 MiB of random bytes", &noise, LV2_STATE_ERR_UNKNOWN},
        {"180 random bytes", &shortNoise, LV2_STATE_ERR_UNKNOWN},
        {"first byte damaged", &damaged, LV2_STATE_ERR_UNKNOWN},
        {"framework format with NaN", &notANumber, LV2_STATE_ERR_UNKNOWN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instance->restore(c.property), c.status) << c.what;
        EXPECT_EQ(instance->save().bytes, before.bytes) << c.what;
    }
}

// The settings of the state (theme and editor size here, at offsets 8, 12 and 16 of the chunk)
// travel between the DSP instance and the UI's instance through the atom ports.
std::vector<uint8_t> withSettings(std::vector<uint8_t> state, uint8_t theme, uint16_t width, uint16_t height) {
    state[8] = theme;
    state[12] = static_cast<uint8_t>(width & 0xFF);
    state[13] = static_cast<uint8_t>(width >> 8);
    state[16] = static_cast<uint8_t>(height & 0xFF);
    state[17] = static_cast<uint8_t>(height >> 8);
    return state;
}

TEST(Lv2Instance, AnswersTheUiWithItsLatestState) {
    auto instance = Instance::create(kRate, kBlock);
    ASSERT_TRUE(instance);
    instance->run(kBlock);
    EXPECT_FALSE(instance->notified()) << "nothing was asked";
    instance->sendChunk({});
    instance->run(kBlock);
    EXPECT_EQ(instance->notified(), vst3State({}));

    // A restored state goes to the UI with the next block, unasked.
    Instance::Property property = instance->save();
    property.bytes = withSettings(vst3State(kSettings), 2, 1080, 762);
    ASSERT_EQ(instance->restore(&property), LV2_STATE_SUCCESS);
    instance->run(kBlock);
    EXPECT_EQ(instance->notified(), property.bytes);
    instance->run(kBlock);
    EXPECT_FALSE(instance->notified());
}

// The state saved holds the UI's settings with the DSP instance's values.
TEST(Lv2Instance, SavesTheSettingsTheUiSent) {
    auto instance = Instance::create(kRate, kBlock);
    ASSERT_TRUE(instance);
    const std::vector<uint8_t> fromUi = withSettings(vst3State({{kDrive, 30.0}}), 3, 1080, 762);
    instance->sendChunk(fromUi);
    applyToLv2(*instance, kSettings);
    EXPECT_EQ(instance->save().bytes, vst3State(kSettings, &fromUi));

    // A restore replaces them: the UI sent them before the project was loaded.
    Instance::Property property = instance->save();
    property.bytes = vst3State({});
    ASSERT_EQ(instance->restore(&property), LV2_STATE_SUCCESS);
    EXPECT_EQ(instance->save().bytes, property.bytes);
}

// Restores a lilv state as a host does: its port values into the control ports, its properties
// through the state interface.
void restoreAndFree(LilvState* state, Instance& instance) {
    lilv_state_restore(
        state, instance.lilv(),
        [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
            if (size == sizeof(float))
                static_cast<Instance*>(user)->control(symbol) = *static_cast<const float*>(value);
        },
        &instance, 0, nullptr);
    lilv_state_free(state);
}

// A host preset that stores only port values (as pset files do) sets the parameters.
TEST(Lv2Instance, HostPresetsOfPortValuesRestore) {
    const std::string preset =
        std::string("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                    "<urn:orvalline:test-preset> a pset:Preset ;\n"
                    "    lv2:appliesTo <") +
        lv2test::kPluginUri +
        "> ;\n"
        "    lv2:port [ lv2:symbol \"drive\" ; pset:value 6.0 ] , [ lv2:symbol \"ratio\" ; pset:value 3.0 ] ,\n"
        "        [ lv2:symbol \"left_model\" ; pset:value 1.0 ] , [ lv2:symbol \"mix\" ; pset:value 50.0 ] ,\n"
        "        [ lv2:symbol \"output\" ; pset:value -6.0 ] , [ lv2:symbol \"kr_xt_warmth\" ; pset:value 1.0 ] .\n";
    LilvState* state = lilv_state_new_from_string(World::get().world(), World::get().map().lv2(), preset.c_str());
    ASSERT_NE(state, nullptr);
    auto instance = Instance::create(kRate, kBlock);
    ASSERT_TRUE(instance);
    instance->run(kBlock);
    restoreAndFree(state, *instance);
    instance->run(kBlock);
    EXPECT_EQ(instance->save().bytes, vst3State(kSettings));
}

// A state lilv saved from 0.12.4, port values and chunk: it restores as it did then, with "Key" at
// Internal, and the instance saves it again with every value.
TEST(Lv2Instance, AStateThatAnEarlierVersionSavedRestores) {
    std::string text;
    if (FILE* file = std::fopen(ORVALLINE_CORE_FIXTURES "/lv2-0.12.4-settings.ttl", "rb")) {
        char piece[4096];
        for (size_t read = 0; (read = std::fread(piece, 1, sizeof piece, file)) > 0;)
            text.append(piece, read);
        std::fclose(file);
    }
    LilvState* state = lilv_state_new_from_string(World::get().world(), World::get().map().lv2(), text.c_str());
    ASSERT_NE(state, nullptr);
    auto instance = Instance::create(kRate, kBlock);
    ASSERT_TRUE(instance);
    instance->control("key") = 1.0f;
    instance->run(kBlock);
    instance->control("key") = 0.0f;  // as a host resets a port the state does not name
    restoreAndFree(state, *instance);
    instance->run(kBlock);
    const std::optional<presets::StateChunk> saved = testsupport::readStateChunk(instance->save().bytes);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->values.size(), static_cast<size_t>(kNumParams));
    const std::pair<product::ParamIndex, double> expected[] = {
        {kDrive, 8.5},     {kRatio, 2.0},    {kOrder, 1.0},   {kKr2bMode, 1.0}, {kMix, 60.0},
        {kLeftModel, 1.0}, {kXtWarmth, 1.0}, {kXtRatio, 3.0}, {kKey, 0.0},      {kInput, 0.0},
    };
    for (const auto& [index, value] : expected)
        EXPECT_EQ(saved->values[static_cast<size_t>(index)], value) << index;
    EXPECT_FLOAT_EQ(static_cast<float>(saved->values[kPeakReduction]), 4.2f);
}

}  // namespace

namespace {

// 1.5 s of a loud 100 Hz sine at "Output" -12 dB, with the control port of this symbol set to
// `on` from 0.5 s and back from 1.0 s; the left output, and the state saved in between.
struct BypassRender {
    std::vector<float> input, output;
    std::vector<uint8_t> stateWhileOn;
};

BypassRender renderToggling(const char* symbol, float on, float off) {
    constexpr int kFrames = 282 * 256;  // 1.5 s in whole blocks
    BypassRender render;
    auto instance = Instance::create(kRate, kBlock);
    EXPECT_TRUE(instance);
    if (!instance) return render;
    lilv_instance_activate(instance->lilv());
    instance->control("output") = -12.0f;
    instance->control(symbol) = off;
    for (int i = 0; i < kFrames; ++i)
        render.input.push_back(0.8f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 100.0 * i / kRate)));
    for (int start = 0; start < kFrames; start += kBlock) {
        if (start == 24064) instance->control(symbol) = on;   // the first block from 0.5 s
        if (start == 48128) instance->control(symbol) = off;  // the first block from 1.0 s
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n(render.input.begin() + start, kBlock, instance->audioIn(channel).begin());
        instance->run(kBlock);
        render.output.insert(render.output.end(), instance->audioOut(0).begin(), instance->audioOut(0).end());
        if (start == 36096) render.stateWhileOn = instance->save().bytes;
    }
    return render;
}

}  // namespace

// lv2:enabled switched off and on again glides as "Bypass" does, sample for sample, and passes the
// input through exactly in between; the state saved meanwhile holds the host-bypass flag.
TEST(Lv2Instance, TheEnabledPortGlidesAsBypassDoes) {
    const BypassRender host = renderToggling("enabled", 0.0f, 1.0f);
    const BypassRender own = renderToggling("bypass", 1.0f, 0.0f);
    ASSERT_EQ(host.output.size(), 72192u);
    EXPECT_LE(testsupport::largestStep(host.output), testsupport::largestStep(host.input) * 1.02f);
    EXPECT_EQ(host.output, own.output);
    EXPECT_EQ(std::vector<float>(host.output.begin() + 36000, host.output.begin() + 48000),
              std::vector<float>(host.input.begin() + 36000, host.input.begin() + 48000));

    testsupport::StateChunkBuilder expected = testsupport::StateChunkBuilder::freshInstance();
    expected.hiddenSlot = expected.chunk.values;  // B as the instance began
    expected.chunk.values[kOutput] = -12.0;
    expected.chunk.hostBypass = true;
    EXPECT_EQ(host.stateWhileOn, expected.componentState());
}

// The auto gain the LV2 instance publishes is the one the VST3 footer shows for the same
// settings: the same plug-in, processed the same way, read where the VST3 editor reads it.
TEST(Lv2Instance, PublishesTheAutoGainTheFooterShows) {
    const uint32_t port = Instance::portIndexOf("auto_gain_applied");
    ASSERT_NE(port, UINT32_MAX);
    const std::vector<std::vector<std::pair<int, double>>> cases = {
        {},
        {{kDrive, 30.0}, {kRatio, 4.0}, {kPeakReduction, 6.0}},
        {{kInput, 12.0}, {kLeftModel, 1.0}, {kXtDrive, 7.0}, {kPeakReduction, 9.0}},
        {{kInput, 12.0}},
        {{kInput, -18.0}, {kAutoGain, 0.0}},
    };
    std::vector<float> published;
    for (const auto& settings : cases) {
        auto instance = Instance::create(kRate, kBlock);
        ASSERT_TRUE(instance);
        lilv_instance_activate(instance->lilv());
        core::Orvalline own;
        own.SetupProcessing(kRate, kBlock);
        for (const auto& [index, value] : settings)
            own.SetParamFromHost(index, value);
        std::vector<float> silence(kBlock, 0.0f), out(2 * kBlock);
        const float* inputs[] = {silence.data(), silence.data()};
        float* outputs[] = {out.data(), out.data() + kBlock};
        for (int block = 0; block < 4; ++block) {
            applyToLv2(*instance, settings);
            own.ProcessHostBlock(inputs, 2, outputs, 2, kBlock);
        }
        const bool on = own.GetParam(kAutoGain).value() >= 0.5;
        published.push_back(instance->control("auto_gain_applied"));
        EXPECT_EQ(published.back(), own.autoGainDb());
        EXPECT_EQ(editor::footerText(product::kVersionText, on, instance->control("auto_gain_applied")),
                  editor::footerText(product::kVersionText, on, own.autoGainDb()));
    }
    // Settings that make up gain and settings that take it away.
    const auto [lowest, highest] = std::minmax_element(published.begin(), published.end());
    ASSERT_NE(lowest, published.end());
    EXPECT_LT(*lowest, -6.0f);
    EXPECT_GT(*highest, 6.0f);
}
