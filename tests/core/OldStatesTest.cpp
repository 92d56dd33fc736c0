// States and preset files that 0.12.4 wrote, with 22 values: each loads as it did then, with
// "Key" at Internal, and is saved again with every value.
#include "core/Orvalline.h"
#include "presets/PresetStore.h"
#include "product/Parameters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using enum product::ParamIndex;

namespace {

std::vector<uint8_t> fixtureBytes(const std::string& name) {
    std::ifstream file(std::string(ORVALLINE_CORE_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A state chunk as the host keeps it, or the one a preset file holds.
framework::ByteChunk componentState(const std::string& name) {
    if (name.ends_with(".lspreset")) {
        std::string error;
        const auto preset = presets::readPresetForLoading(std::string(ORVALLINE_CORE_FIXTURES) + "/" + name, error);
        EXPECT_TRUE(preset) << error;
        if (!preset) return {};
        return framework::ByteChunk(preset->state.data(), static_cast<int>(preset->state.size()));
    }
    const std::vector<uint8_t> bytes = fixtureBytes(name);
    EXPECT_FALSE(bytes.empty()) << name;
    return framework::ByteChunk(bytes.data(), static_cast<int>(bytes.size()));
}

struct OldState {
    const char* file;
    // The values that were not at their defaults, as 0.12.4 showed them; the others are.
    std::map<product::ParamIndex, const char*> changed;
};

// The settings the VST3 state and the preset file were both saved with.
const std::map<product::ParamIndex, const char*> kSettings = {
    {kDrive, "+6.5"},          {kRatio, "8"},     {kPeakReduction, "6.3"},
    {kOrder, "KR-2B > KR-40"}, {kOutput, "-2.4"}, {kLeftModel, "KR-XT"},
    {kXtSaturation, "on"},     {kMix, "70"},      {kKr2bMode, "Limit"},
};

const OldState kOldStates[] = {
    {"vst3-0.12.4-default.state", {}},
    {"vst3-0.12.4-settings.state", kSettings},
    {"clap-0.12.4-settings.state",
     {{kInput, "+3.0"}, {kAttack, "2.5"}, {kKr2bBypass, "on"}, {kAutoGain, "off"}, {kMix, "45"}}},
    {"0.12.4-settings.lspreset", kSettings},
    {"0.12.4-nuke.lspreset",
     {{kBypass, "on"}, {kLeftModel, "KR-XT"}, {kXtRatio, "Nuke"}, {kXtDrive, "7.5"}, {kXtWarmth, "on"}}},
};

void expectValues(const core::Orvalline& plugin, const OldState& old, const std::string& context) {
    for (int i = 0; i < kNumParams; ++i) {
        const framework::Parameter& param = plugin.GetParam(i);
        const auto found = old.changed.find(static_cast<product::ParamIndex>(i));
        if (found != old.changed.end())
            EXPECT_EQ(param.displayText(param.value()), found->second) << context << ": " << param.name();
        else
            EXPECT_EQ(param.value(), param.defaultValue()) << context << ": " << param.name();
    }
}

}  // namespace

TEST(OldStates, LoadWithKeyInternalAndSaveEveryValue) {
    for (const OldState& old : kOldStates) {
        core::Orvalline plugin(core::Orvalline::UpdateWorkerStart::Off);
        // Away from the defaults first, so that a value the old state lacks must be reset.
        plugin.GetParam(kKey).set(1.0);
        plugin.GetParam(kMix).set(12.0);
        ASSERT_TRUE(plugin.ReadComponentState(componentState(old.file))) << old.file;
        expectValues(plugin, old, old.file);
        EXPECT_EQ(plugin.GetParam(kKey).displayText(plugin.GetParam(kKey).value()), "Internal") << old.file;

        // Saved again, it holds every value, "Key" with them, and reads back the same.
        framework::ByteChunk saved;
        ASSERT_TRUE(plugin.WriteComponentState(saved));
        core::Orvalline again(core::Orvalline::UpdateWorkerStart::Off);
        again.GetParam(kKey).set(1.0);
        ASSERT_TRUE(again.ReadComponentState(saved));
        expectValues(again, old, std::string(old.file) + " saved again");
        EXPECT_EQ(again.GetParam(kKey).value(), 0.0);
        plugin.GetParam(kKey).set(1.0);
        framework::ByteChunk external;
        ASSERT_TRUE(plugin.WriteComponentState(external));
        ASSERT_TRUE(again.ReadComponentState(external));
        EXPECT_EQ(again.GetParam(kKey).value(), 1.0) << old.file;
    }
}
