// orvalline-lv2-turtle: writes the LV2 bundle's manifest.ttl and Orvalline.ttl into a folder,
// from the plug-in's own parameter table and port list, so the Turtle data cannot drift from the
// module. It makes no instance: nothing starts an update worker or reads the user's data folder.
#include "bundles/lv2/Lv2Info.h"
#include "framework/lv2/Lv2Turtle.h"
#include "product/Parameters.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--out-dir") {
        std::fputs("usage: orvalline-lv2-turtle --out-dir FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    const framework::lv2::PluginInfo& info = bundles::lv2Info();
    const std::string dataFile = "Orvalline.ttl";
    std::string error;
    const std::string plugin = framework::lv2::pluginTurtle(info, product::parameterTable(), error);
    if (plugin.empty()) {
        std::fprintf(stderr, "orvalline-lv2-turtle: %s\n", error.c_str());
        return 1;
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (!writeFile(folder / "manifest.ttl", framework::lv2::manifestTurtle(info, dataFile)) ||
        !writeFile(folder / dataFile, plugin)) {
        std::fprintf(stderr, "orvalline-lv2-turtle: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
