#pragma once

// Loads the built bundle once per test program and makes a fresh effect for each test.
#include "framework/Text.h"
#include "product/Parameters.h"
#include "tests/support/StateChunkBuilder.h"
#include "tests/support/TempFolder.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The parameters' VST3 IDs are their indices in the table; the host bypass has its own.
using enum product::ParamIndex;
constexpr vst3::ParamID kHostBypass = 65536;  // the ID hosts keep in their projects
constexpr vst3::ParamID kProgramChange = 65537;

class PluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        userData_ = std::make_unique<testsupport::TempFolder>(testsupport::TempFolder::UpdateChecks::Off);
        std::string error;
        module_ = vsthost::Module::load(ORVALLINE_BUNDLE, error);
        ASSERT_TRUE(module_) << error;
    }
    static void TearDownTestSuite() {
        module_.reset();
        userData_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(module_);
        std::string error;
        plugin_ = vsthost::Plugin::create(*module_, error);
        ASSERT_TRUE(plugin_) << error;
    }
    void TearDown() override { plugin_.reset(); }

    vsthost::Plugin& plugin() { return *plugin_; }
    vst3::IEditController& controller() { return plugin_->controller(); }

    double plain(vst3::ParamID id) {
        return controller().normalizedParamToPlain(id, controller().getParamNormalized(id));
    }
    void setPlain(vst3::ParamID id, double value) {
        controller().setParamNormalized(id, controller().plainParamToNormalized(id, value));
    }
    std::string text(vst3::ParamID id) { return plugin_->valueText(id); }
    // The plug-in's own typed-text conversion; nullopt when it refuses the text.
    std::optional<double> typed(vst3::ParamID id, const std::string& utf8) {
        std::u16string wide = framework::toUtf16(utf8);
        wide.resize(128, u'\0');
        vst3::ParamValue normalized = 0.0;
        if (controller().getParamValueByString(id, wide.data(), normalized) != vst3::kResultOk) return std::nullopt;
        return controller().normalizedParamToPlain(id, normalized);
    }

    // The instances' files, with update checks off: their workers stay off the network.
    static inline std::unique_ptr<testsupport::TempFolder> userData_;
    static inline std::unique_ptr<vsthost::Module> module_;
    std::unique_ptr<vsthost::Plugin> plugin_;
};

// One block for process(); a bus given as nullptr is left out.
inline vst3::ProcessData processData(vst3::int32 sampleSize, vst3::int32 frames, vst3::AudioBusBuffers* input,
                                     vst3::AudioBusBuffers* output, vst3::IParameterChanges* changes = nullptr) {
    vst3::ProcessData data{};
    data.symbolicSampleSize = sampleSize;
    data.numSamples = frames;
    data.numInputs = input ? 1 : 0;
    data.inputs = input;
    data.numOutputs = output ? 1 : 0;
    data.outputs = output;
    data.inputParameterChanges = changes;
    return data;
}

// A chunk as the plug-in writes it, with the fields a test wants to vary; nameLengthField replaces
// the name's own length when given.
inline std::vector<uint8_t> chunk(int32_t theme, int32_t width, int32_t height, const std::string& name,
                                  int32_t modified, const std::vector<double>& values,
                                  std::optional<int32_t> nameLengthField = std::nullopt) {
    testsupport::StateChunkBuilder builder;
    builder.chunk.version = 7;  // the version is not examined
    builder.chunk.colourTheme = theme;
    builder.chunk.editorWidth = width;
    builder.chunk.editorHeight = height;
    builder.chunk.presetName = name;
    builder.chunk.presetModified = modified != 0;
    builder.chunk.values = values;
    builder.nameLengthField = nameLengthField;
    return builder.chunkBytes();
}

// The chunk a saved component state holds; a test fails when there is none.
inline presets::StateChunk savedChunk(vsthost::Plugin& plugin) {
    std::optional<presets::StateChunk> chunk = testsupport::readStateChunk(plugin.saveState());
    EXPECT_TRUE(chunk) << "the saved state does not read as a chunk";
    return chunk.value_or(presets::StateChunk{});
}

inline std::vector<double> values(size_t count, double base) { return std::vector<double>(count, base); }
