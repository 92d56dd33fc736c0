// Preset files travel between Linux and Windows. Portable.lspreset was saved by the Linux build
// with the settings below; each build saves those settings as exactly these bytes, and loads the
// file back to these settings.
#include "core/Orvalline.h"
#include "platform/Files.h"
#include "presets/PresetStore.h"
#include "product/Parameters.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using enum product::ParamIndex;

namespace {

// Absolute on Windows too, where the build's path has no drive.
const std::filesystem::path kSavedByLinux =
    std::filesystem::absolute(std::filesystem::path(ORVALLINE_PRESET_FIXTURES) / "Portable.lspreset");
const std::string kName = "Portable \xC3\xA9";  // a name beyond ASCII

struct Setting {
    int index;
    double value;
};
// Every kind of parameter away from its default.
constexpr Setting kSettings[] = {
    {kInput, -3.7}, {kDrive, 12.5}, {kRatio, 3},     {kAttack, 2.3},        {kRelease, 6.1}, {kOrder, 1},
    {kOutput, 1.9}, {kAutoGain, 0}, {kLeftModel, 1}, {kXtRatio, 4},         {kXtDrive, 7.4}, {kXtDistortion, 1},
    {kXtWarmth, 1}, {kMix, 63},     {kKr2bMode, 1},  {kPeakReduction, 4.2},
};

void applySettings(core::Orvalline& plugin) {
    for (const Setting& setting : kSettings)
        plugin.SetParamFromHost(setting.index, setting.value);
    plugin.RunIdleTick();
}

TEST(PresetPortability, SavesTheSettingsAsTheBytesTheLinuxBuildSaved) {
    const testsupport::TempFolder temp(testsupport::TempFolder::UpdateChecks::Off);
    core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
    applySettings(plugin);
    plugin.presets().savePreset(kName, false);

    const std::optional<std::string> saved =
        platform::readWholeFile(presets::presetPathForName(presets::presetsFolder(), kName, "Preset"));
    const std::optional<std::string> expected = platform::readWholeFile(kSavedByLinux);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*saved, *expected);
}

TEST(PresetPortability, LoadsTheFileTheLinuxBuildSaved) {
    const testsupport::TempFolder temp(testsupport::TempFolder::UpdateChecks::Off);
    std::string error;
    const std::optional<presets::PresetRecord> record = presets::readPresetForLoading(kSavedByLinux, error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->name, kName);

    core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
    plugin.presets().loadPreset(*record);
    plugin.RunIdleTick();
    core::Orvalline set{core::Orvalline::UpdateWorkerStart::Off};
    applySettings(set);
    for (int i = 0; i < product::kNumParams; ++i)
        EXPECT_EQ(plugin.GetParam(i).value(), set.GetParam(i).value()) << plugin.GetParam(i).name();
    EXPECT_EQ(plugin.presets().currentPresetName(), kName);
    EXPECT_FALSE(plugin.presets().presetShownModified());
}

}  // namespace
