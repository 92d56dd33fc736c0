// lv2apply (Debian's lilv-utils) renders through the built LV2 bundle what orvalline-render
// renders through the VST3 bundle, sample for sample, with the same key. lv2apply maps the
// channels of its input file onto every audio input in port order, so its file holds the main
// input's two channels and then the key's.
#include "Lv2Host.h"
#include "framework/lv2/Lv2Plugin.h"
#include "presets/FactoryPresets.h"
#include "product/Parameters.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using lv2test::kPluginUri;

class Lv2Apply : public ::testing::Test {
protected:
    void SetUp() override { writeTestSignals(); }

    static void writeFile(const fs::path& path, int channels, const std::vector<float>& frames) {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size()) / channels);
        sf_close(file);
    }

    // Two seconds of stereo at 48 kHz: swelling tones with a burst, loud enough to compress; a key
    // of low thumps four times a second; and both in one file of four channels for lv2apply.
    void writeTestSignals() const {
        std::vector<float> input(2 * 2 * kRate), key(2 * 2 * kRate), both(4 * 2 * kRate);
        for (size_t i = 0; i < 2 * kRate; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 1.5 * t);
            const double burst = (t > 1.2 && t < 1.3) ? 0.4 : 0.0;
            input[2 * i] = static_cast<float>(0.7 * swell * std::sin(2 * std::numbers::pi * 220 * t) + burst);
            input[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 330 * t) - burst);
            const double sinceThump = std::fmod(t, 0.25);
            key[2 * i] = key[2 * i + 1] =
                static_cast<float>(0.9 * std::exp(-sinceThump * 30) * std::sin(2 * std::numbers::pi * 55 * t));
            for (size_t c = 0; c < 2; ++c) {
                both[4 * i + c] = input[2 * i + c];
                both[4 * i + 2 + c] = key[2 * i + c];
            }
        }
        writeFile(folder_ / "in.wav", 2, input);
        writeFile(folder_ / "key.wav", 2, key);
        writeFile(folder_ / "in-and-key.wav", 4, both);
    }

    static std::vector<float> readSamples(const fs::path& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) return {};
        std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
        sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        return samples;
    }

    // Both renders must succeed and agree on every sample.
    void expectSameRender(const std::vector<std::string>& lv2apply, const std::vector<std::string>& render) {
        const testsupport::ProgramRun byLv2 =
            testsupport::runProgram({.arguments = lv2apply, .errorsWithOutput = true});
        ASSERT_EQ(byLv2.exitCode, 0) << byLv2.output;
        const testsupport::ProgramRun byVst3 = testsupport::runProgram({.arguments = render, .errorsWithOutput = true});
        ASSERT_EQ(byVst3.exitCode, 0) << byVst3.output;
        const std::vector<float> lv2 = readSamples(folder_ / "lv2.wav");
        const std::vector<float> vst3 = readSamples(folder_ / "vst3.wav");
        ASSERT_EQ(lv2.size(), vst3.size());
        ASSERT_FALSE(lv2.empty());
        size_t differing = 0;
        size_t first = 0;
        for (size_t i = lv2.size(); i-- > 0;)
            if (lv2[i] != vst3[i]) {
                ++differing;
                first = i;
            }
        EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << lv2[first] << " vs " << vst3[first];
    }

    static constexpr size_t kRate = 48000;
    const testsupport::TempFolder temp_;
    const fs::path folder_ = temp_.path();
};

// Each row sets parameters by name to plain values; lv2apply gets them as port values, orvalline-render
// as the texts a user would type (the display text for lists and switches).
TEST_F(Lv2Apply, RendersWhatTheVst3RendersSampleForSample) {
    const std::vector<std::vector<std::pair<const char*, double>>> settings = {
        {},
        {{"Drive", 12}, {"Peak Reduction", 4}},
        {{"Drive", 30}, {"Ratio", 4}, {"Attack", 2}, {"Release", 6.5}, {"Auto Gain", 0}},
        {{"Left Model", 1},
         {"KR-XT Drive", 6},
         {"KR-XT Ratio", 3},
         {"KR-XT Warmth", 1},
         {"KR-XT Saturation", 1},
         {"Mix", 80}},
        {{"Order", 1}, {"KR-2B Mode", 1}, {"Peak Reduction", 7.5}, {"Input", 6}, {"Output", -3}},
        {{"Left Bypass", 1}, {"KR-2B Bypass", 1}, {"Input", -6}},
        {{"Bypass", 1}, {"Drive", 20}},
        {{"Key", 1}, {"Drive", 12}, {"Peak Reduction", 6}},
        {{"Key", 1}, {"Order", 1}, {"Left Model", 1}, {"KR-XT Drive", 8}, {"Input", 6}},
    };
    const auto& table = product::parameterTable();
    for (size_t row = 0; row < settings.size(); ++row) {
        std::vector<std::string> lv2apply = {"lv2apply", "-i", (folder_ / "in-and-key.wav").string(), "-o",
                                             (folder_ / "lv2.wav").string()};
        std::vector<std::string> render = {ORVALLINE_RENDER,
                                           "--bundle",
                                           ORVALLINE_BUNDLE,
                                           "--block",
                                           "1",
                                           "--in",
                                           (folder_ / "in.wav").string(),
                                           "--key",
                                           (folder_ / "key.wav").string(),
                                           "--out",
                                           (folder_ / "vst3.wav").string()};
        std::string description;
        for (const auto& [name, value] : settings[row]) {
            const auto* param =
                &*std::find_if(table.begin(), table.end(), [&name = name](const auto& p) { return p.name == name; });
            std::ostringstream number;
            number << value;
            lv2apply.insert(lv2apply.end(), {"-c", framework::lv2::portSymbol(name), number.str()});
            const std::string text =
                param->displayTexts.empty() ? number.str() : param->displayTexts[static_cast<size_t>(value)];
            render.insert(render.end(), {"--set", std::string(name) + "=" + text});
            description += std::string(name) + "=" + text + " ";
        }
        lv2apply.push_back(kPluginUri);
        SCOPED_TRACE("row " + std::to_string(row) + ": " + description);
        expectSameRender(lv2apply, render);
    }
}

// Each factory preset: lv2apply with the port values of the bundle's LV2 preset (lv2apply takes
// no preset of its own, so lilv reads them out of the preset) renders what orvalline-render renders
// with the preset's file from the VST3 bundle.
TEST_F(Lv2Apply, FactoryPresetsRenderWhatTheirFilesRender) {
    LilvWorld* world = lv2test::World::get().world();
    for (const presets::PresetRecord& record : presets::factoryPresets()) {
        SCOPED_TRACE(record.name);
        LilvNode* preset = lilv_new_uri(
            world, (std::string(kPluginUri) + "#preset-" + framework::lv2::portSymbol(record.name)).c_str());
        lilv_world_load_resource(world, preset);
        LilvState* state = lilv_state_new_from_world(world, lv2test::World::get().map().lv2(), preset);
        lilv_node_free(preset);
        ASSERT_NE(state, nullptr);
        std::vector<std::string> lv2apply = {"lv2apply", "-i", (folder_ / "in-and-key.wav").string(), "-o",
                                             (folder_ / "lv2.wav").string()};
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                if (size != sizeof(float)) return;
                std::ostringstream number;
                number.precision(9);
                number << *static_cast<const float*>(value);
                static_cast<std::vector<std::string>*>(data)->insert(
                    static_cast<std::vector<std::string>*>(data)->end(), {"-c", symbol, number.str()});
            },
            &lv2apply);
        lilv_state_free(state);
        ASSERT_EQ(lv2apply.size(), 5 + 3 * product::parameterTable().size());
        lv2apply.push_back(kPluginUri);
        const std::vector<std::string> render = {
            ORVALLINE_RENDER,
            "--bundle",
            ORVALLINE_BUNDLE,
            "--block",
            "1",
            "--in",
            (folder_ / "in.wav").string(),
            "--key",
            (folder_ / "key.wav").string(),
            "--out",
            (folder_ / "vst3.wav").string(),
            "--preset",
            (fs::path(ORVALLINE_BUNDLE) / "Contents/Resources/Presets" / record.path).string()};
        expectSameRender(lv2apply, render);
    }
}

}  // namespace
