#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// The scanner's exit code proves nothing; the cache file it writes on success is the evidence.
TEST(ArdourScanner, ReportsOneDynamicsEffectByMoorbeckle) {
    const fs::path scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
    ASSERT_TRUE(fs::exists(scanner)) << "Debian's ardour package is not installed";
    const fs::path bundle = fs::canonical(ORVALLINE_BUNDLE);
    const fs::path cache = fs::temp_directory_path() / ("orvalline-ardour-" + std::to_string(::getpid()));
    fs::remove_all(cache);
    fs::create_directories(cache);
    const fs::path log = cache / "scanner.log";

    const std::string command = "XDG_CACHE_HOME='" + cache.string() + "' LD_LIBRARY_PATH=/usr/lib/ardour7 '" +
                                scanner.string() + "' -f -v '" + bundle.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << readAll(log);

    fs::path v3i;
    for (const auto& entry : fs::recursive_directory_iterator(cache))
        if (entry.path().extension() == ".v3i") v3i = entry.path();
    ASSERT_FALSE(v3i.empty()) << "no cache file written; scanner said:\n" << readAll(log);

    const std::string info = readAll(v3i);
    EXPECT_EQ(info.find("<VST3Info "), info.rfind("<VST3Info ")) << "exactly one class expected:\n" << info;
    for (const char* expected : {"name=\"Orvalline\"", "vendor=\"Moorbeckle\"", "category=\"Fx|Dynamics\"",
                                 "version=\"0.12.4\"", "n_inputs=\"2\"", "n_outputs=\"2\"", "n_midi_inputs=\"0\""})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << " missing in\n" << info;
    EXPECT_NE(readAll(log).find("Found Plugin: Orvalline"), std::string::npos);
    fs::remove_all(cache);
}
