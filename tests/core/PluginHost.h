#pragma once

// Loads the built bundle once per test program and makes a fresh effect for each test.
#include "framework/Text.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        module_ = vsthost::Module::load(ORVALLINE_BUNDLE, error);
        ASSERT_TRUE(module_) << error;
    }
    static void TearDownTestSuite() { module_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(module_);
        std::string error;
        plugin_ = vsthost::Plugin::create(*module_, error);
        ASSERT_TRUE(plugin_) << error;
    }
    void TearDown() override { plugin_.reset(); }

    vsthost::Plugin& plugin() { return *plugin_; }
    vst3::IEditController& controller() { return plugin_->controller(); }

    double plain(vst3::ParamID id) { return controller().normalizedParamToPlain(id, controller().getParamNormalized(id)); }
    void setPlain(vst3::ParamID id, double value) { controller().setParamNormalized(id, controller().plainParamToNormalized(id, value)); }
    std::string text(vst3::ParamID id) { return plugin_->valueText(id); }
    // The plug-in's own typed-text conversion; nullopt when it refuses the text.
    std::optional<double> typed(vst3::ParamID id, const std::string& utf8) {
        std::u16string wide = framework::toUtf16(utf8);
        wide.resize(128, u'\0');
        vst3::ParamValue normalized = 0.0;
        if (controller().getParamValueByString(id, wide.data(), normalized) != vst3::kResultOk)
            return std::nullopt;
        return controller().normalizedParamToPlain(id, normalized);
    }

    static inline std::unique_ptr<vsthost::Module> module_;
    std::unique_ptr<vsthost::Plugin> plugin_;
};

// Little-endian helpers for building and inspecting state bytes.
inline int32_t readInt32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | bytes.at(at + static_cast<size_t>(i));
    return static_cast<int32_t>(v);
}
inline double readDouble(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | bytes.at(at + static_cast<size_t>(i));
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
inline void putInt32(std::vector<uint8_t>& bytes, int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}
inline void putDouble(std::vector<uint8_t>& bytes, double value) {
    uint64_t v;
    std::memcpy(&v, &value, 8);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A chunk as the plug-in writes it, with the fields a test wants to vary; nameLengthField -2
// writes the name's own length.
inline std::vector<uint8_t> chunk(int32_t theme, int32_t width, int32_t height, const std::string& name, int32_t modified,
                                  const std::vector<double>& values, int32_t nameLengthField = -2) {
    std::vector<uint8_t> bytes = {0x31, 0x53, 0x53, 0x4C};
    putInt32(bytes, 7);  // the version is not examined
    putInt32(bytes, theme);
    putInt32(bytes, width);
    putInt32(bytes, height);
    putInt32(bytes, nameLengthField == -2 ? static_cast<int32_t>(name.size()) : nameLengthField);
    bytes.insert(bytes.end(), name.begin(), name.end());
    putInt32(bytes, modified);
    putInt32(bytes, static_cast<int32_t>(values.size()));
    for (double v : values)
        putDouble(bytes, v);
    putInt32(bytes, 0);
    return bytes;
}

inline std::vector<double> values(size_t count, double base) {
    std::vector<double> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = base;
    return v;
}
