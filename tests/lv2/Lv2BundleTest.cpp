// The built LV2 bundle as the LV2 tools see it: the validator, lilv's reading of the ports, and
// lv2apply's output against orvalline-render's.
#include "Lv2Host.h"
#include "core/Parameters.h"
#include "framework/Lv2Plugin.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using lv2test::World;

struct Outcome {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

std::string quote(const std::string& text) {
    return "'" + text + "'";
}

Outcome runCommand(const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& word : words)
        command += quote(word) + " ";
    command += "2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string nodeText(const LilvNode* node) {
    return node ? lilv_node_as_string(node) : "";
}

TEST(Lv2Bundle, ValidatorFindsNoError) {
    const fs::path bundle = ORVALLINE_LV2_BUNDLE;
    const Outcome outcome = runCommand({"lv2_validate", (bundle / "manifest.ttl").string(), (bundle / "Orvalline.ttl").string()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("Found 0 errors"), std::string::npos) << outcome.output;
}

// Every parameter of the table is a control input with its name, symbol, range, default, unit
// and kind; then the host bypass and the outputs: the stages' gain reduction and the meters, in dB.
TEST(Lv2Bundle, PortsFollowTheParameterTable) {
    World& world = World::get();
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE(plugin, nullptr);
    LilvWorld* w = world.world();
    auto uri = [&](const char* text) { return lilv_new_uri(w, text); };
    LilvNode* integer = uri(LV2_CORE__integer);
    LilvNode* toggled = uri(LV2_CORE__toggled);
    LilvNode* enumeration = uri(LV2_CORE__enumeration);
    LilvNode* unitPredicate = uri("http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* designation = uri(LV2_CORE__designation);
    LilvNode* outputClass = uri(LILV_URI_OUTPUT_PORT);

    const auto& table = ParameterTable();
    const char* const outputs[] = {"left_gain_reduction", "kr_2b_gain_reduction", "input_peak", "input_level", "output_peak", "output_level"};
    const framework::lv2::PortLayout layout{static_cast<uint32_t>(table.size()), static_cast<uint32_t>(std::size(outputs))};
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), layout.count());
    EXPECT_EQ(nodeText(lilv_plugin_get_class(plugin) ? lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin)) : nullptr),
              LV2_CORE__CompressorPlugin);
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.name);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, layout.parameter(static_cast<int>(i)));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(nodeText(name), row.name);
        lilv_node_free(name);
        EXPECT_EQ(nodeText(lilv_port_get_symbol(plugin, port)), framework::lv2::portSymbol(row.name));
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, port, &defaultValue, &minimum, &maximum);
        EXPECT_FLOAT_EQ(lilv_node_as_float(defaultValue), static_cast<float>(row.defaultValue));
        EXPECT_FLOAT_EQ(lilv_node_as_float(minimum), static_cast<float>(row.minimum));
        EXPECT_FLOAT_EQ(lilv_node_as_float(maximum), static_cast<float>(row.maximum));
        lilv_node_free(defaultValue);
        lilv_node_free(minimum);
        lilv_node_free(maximum);

        LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
        const std::string unit = units ? nodeText(lilv_nodes_get_first(units)) : "";
        lilv_nodes_free(units);
        EXPECT_EQ(unit, row.label == "dB"  ? "http://lv2plug.in/ns/extensions/units#db"
                        : row.label == "%" ? "http://lv2plug.in/ns/extensions/units#pc"
                                           : "");

        using Kind = framework::Parameter::Kind;
        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), row.kind != Kind::Continuous);
        EXPECT_EQ(lilv_port_has_property(plugin, port, toggled), row.kind == Kind::Switch);
        EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), row.kind == Kind::Enumeration);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        std::vector<std::string> labels(row.kind == Kind::Enumeration ? row.displayTexts.size() : 0);
        LILV_FOREACH (scale_points, it, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, it);
            const int value = lilv_node_as_int(lilv_scale_point_get_value(point));
            ASSERT_GE(value, 0);
            ASSERT_LT(static_cast<size_t>(value), labels.size());
            labels[static_cast<size_t>(value)] = nodeText(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        EXPECT_EQ(labels, row.kind == Kind::Enumeration ? row.displayTexts : std::vector<std::string>{});
    }

    const LilvPort* enabled = lilv_plugin_get_port_by_index(plugin, layout.enabled());
    LilvNodes* designations = lilv_port_get_value(plugin, enabled, designation);
    EXPECT_EQ(designations ? nodeText(lilv_nodes_get_first(designations)) : "", LV2_CORE__enabled);
    lilv_nodes_free(designations);
    EXPECT_TRUE(lilv_port_has_property(plugin, enabled, toggled));

    for (size_t i = 0; i < std::size(outputs); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, layout.output(i));
        EXPECT_EQ(nodeText(lilv_port_get_symbol(plugin, port)), outputs[i]);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, outputClass));
        LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
        EXPECT_EQ(units ? nodeText(lilv_nodes_get_first(units)) : "", "http://lv2plug.in/ns/extensions/units#db");
        lilv_nodes_free(units);
    }
    // The settings exchange with the UI: optional atom ports, so hosts without a UI may ignore them.
    LilvNode* atomPort = uri(LV2_ATOM__AtomPort);
    LilvNode* optional = uri(LV2_CORE__connectionOptional);
    for (const uint32_t index : {layout.control(), layout.notify()}) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, atomPort)) << index;
        EXPECT_TRUE(lilv_port_has_property(plugin, port, optional)) << index;
        EXPECT_EQ(lilv_port_is_a(plugin, port, outputClass), index == layout.notify());
    }
    for (LilvNode* node : {integer, toggled, enumeration, unitPredicate, designation, outputClass, atomPort, optional})
        lilv_node_free(node);
}

TEST(Lv2Bundle, Lv2infoListsEveryPort) {
    const Outcome outcome = runCommand({"lv2info", lv2test::kPluginUri});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const LilvPlugin* plugin = World::get().plugin();
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const std::string symbol = nodeText(lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, i)));
        EXPECT_NE(outcome.output.find("Port " + std::to_string(i) + ":"), std::string::npos) << i;
        EXPECT_NE(outcome.output.find("Symbol:      " + symbol + "\n"), std::string::npos) << symbol;
    }
    EXPECT_NE(outcome.output.find("Class:             Compressor"), std::string::npos) << outcome.output;
}

// ---- lv2apply against orvalline-render

class Lv2Apply : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("orvalline-lv2apply-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        writeTestSignal(folder_ / "in.wav");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Two seconds of stereo at 48 kHz: swelling tones with a burst, loud enough to compress.
    static void writeTestSignal(const fs::path& path) {
        constexpr int kRate = 48000;
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<float> frames(2 * 2 * kRate);
        for (int i = 0; i < 2 * kRate; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 1.5 * t);
            const double burst = (t > 1.2 && t < 1.3) ? 0.4 : 0.0;
            frames[2 * static_cast<size_t>(i)] = static_cast<float>(0.7 * swell * std::sin(2 * std::numbers::pi * 220 * t) + burst);
            frames[2 * static_cast<size_t>(i) + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 330 * t) - burst);
        }
        sf_writef_float(file, frames.data(), 2 * kRate);
        sf_close(file);
    }

    static std::vector<float> readSamples(const fs::path& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file)
            return {};
        std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
        sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        return samples;
    }

    fs::path folder_;
};

// Each row sets parameters by name to plain values; lv2apply gets them as port values, orvalline-render
// as the texts a user would type (the display text for lists and switches).
TEST_F(Lv2Apply, RendersWhatTheVst3RendersSampleForSample) {
    const std::vector<std::vector<std::pair<const char*, double>>> settings = {
        {},
        {{"Drive", 12}, {"Peak Reduction", 4}},
        {{"Drive", 30}, {"Ratio", 4}, {"Attack", 2}, {"Release", 6.5}, {"Auto Gain", 0}},
        {{"Left Model", 1}, {"KR-XT Drive", 6}, {"KR-XT Ratio", 3}, {"KR-XT Warmth", 1}, {"KR-XT Saturation", 1}, {"Mix", 80}},
        {{"Order", 1}, {"KR-2B Mode", 1}, {"Peak Reduction", 7.5}, {"Input", 6}, {"Output", -3}},
        {{"Left Bypass", 1}, {"KR-2B Bypass", 1}, {"Input", -6}},
        {{"Bypass", 1}, {"Drive", 20}},
    };
    const auto& table = ParameterTable();
    for (size_t row = 0; row < settings.size(); ++row) {
        std::vector<std::string> lv2apply = {"lv2apply", "-i", (folder_ / "in.wav").string(), "-o", (folder_ / "lv2.wav").string()};
        std::vector<std::string> render = {ORVALLINE_RENDER, "--bundle", ORVALLINE_BUNDLE, "--block", "1",
                                           "--in", (folder_ / "in.wav").string(), "--out", (folder_ / "vst3.wav").string()};
        std::string description;
        for (const auto& [name, value] : settings[row]) {
            const auto* param = &*std::find_if(table.begin(), table.end(), [&](const auto& p) { return p.name == name; });
            std::ostringstream number;
            number << value;
            lv2apply.insert(lv2apply.end(), {"-c", framework::lv2::portSymbol(name), number.str()});
            const std::string text = param->displayTexts.empty() ? number.str() : param->displayTexts[static_cast<size_t>(value)];
            render.insert(render.end(), {"--set", std::string(name) + "=" + text});
            description += std::string(name) + "=" + text + " ";
        }
        lv2apply.push_back(lv2test::kPluginUri);
        SCOPED_TRACE("row " + std::to_string(row) + ": " + description);
        const Outcome byLv2 = runCommand(lv2apply);
        ASSERT_EQ(byLv2.exitCode, 0) << byLv2.output;
        const Outcome byVst3 = runCommand(render);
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
}

} // namespace
