// orvalline-lv2-turtle: writes the LV2 bundle's manifest.ttl, Orvalline.ttl and presets.ttl into
// a folder, from the plug-in's own parameter table, port list and factory presets, so the Turtle
// data cannot drift from the module. It makes no instance: nothing starts an update worker or
// reads the user's data folder.
#include "bundles/lv2/Lv2Info.h"
#include "framework/PluginBase.h"
#include "framework/lv2/Lv2Turtle.h"
#include "presets/Base64.h"
#include "presets/FactoryPresets.h"
#include "presets/StateChunk.h"
#include "product/Parameters.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// The factory presets as LV2 presets: their values, and their states as the plug-in's state
// interface stores one (a component state, the host bypass off) under the preset's name, which
// loading a preset file makes current too.
std::optional<std::vector<framework::lv2::BundlePreset>> bundlePresets(std::string& error) {
    std::vector<framework::lv2::BundlePreset> bundled;
    for (const presets::PresetRecord& record : presets::factoryPresets()) {
        std::optional<presets::StateChunk::Parsed> parsed = presets::StateChunk::parse(record.state);
        if (!parsed) {
            error = "the factory preset \"" + record.name + "\" holds no readable state";
            return std::nullopt;
        }
        parsed->chunk.presetName = record.name;
        parsed->chunk.presetModified = false;
        const std::vector<std::uint8_t> bytes = parsed->chunk.bytes();
        framework::ByteChunk state(bytes.data(), static_cast<int>(bytes.size()));
        framework::PluginBase::AppendHostBypassFlag(state, false);
        // A preset older than a parameter holds no value for it, and loads with its default.
        std::vector<double> values = parsed->chunk.values;
        for (std::size_t i = values.size(); i < product::parameterTable().size(); ++i)
            values.push_back(product::parameterTable()[i].defaultValue);
        bundled.push_back({record.name, record.description, values,
                           presets::encodeBase64({state.data(), static_cast<std::size_t>(state.size())})});
    }
    return bundled;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--out-dir") {
        std::fputs("usage: orvalline-lv2-turtle --out-dir FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    const framework::lv2::PluginInfo& info = bundles::lv2Info();
    const std::string dataFile = "Orvalline.ttl";
    const std::string presetsFile = "presets.ttl";
    std::string error;
    const std::string plugin = framework::lv2::pluginTurtle(info, product::parameterTable(), error);
    const std::optional<std::vector<framework::lv2::BundlePreset>> presets =
        plugin.empty() ? std::nullopt : bundlePresets(error);
    const std::string presetData =
        presets ? framework::lv2::presetsTurtle(info, product::parameterTable(), *presets, error) : std::string();
    if (!error.empty()) {
        std::fprintf(stderr, "orvalline-lv2-turtle: %s\n", error.c_str());
        return 1;
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (!writeFile(folder / "manifest.ttl", framework::lv2::manifestTurtle(info, dataFile, *presets, presetsFile)) ||
        !writeFile(folder / dataFile, plugin) || !writeFile(folder / presetsFile, presetData)) {
        std::fprintf(stderr, "orvalline-lv2-turtle: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
