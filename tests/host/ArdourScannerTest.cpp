#include "product/Identity.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The scanner's exit code proves nothing; the cache file it writes on success is the evidence.
TEST(ArdourScanner, ReportsOneDynamicsEffectByMoorbeckle) {
    const std::string scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
    ASSERT_TRUE(fs::exists(scanner)) << "Debian's ardour package is not installed";
    const std::string bundle = fs::canonical(ORVALLINE_BUNDLE);
    const testsupport::TempFolder cache(testsupport::TempFolder::UpdateChecks::Off);
    const testsupport::ProgramRun run = testsupport::runProgram({
        .arguments = {scanner, "-f", "-v", bundle},
        .environment = {{"XDG_CACHE_HOME", cache.path()}, {"LD_LIBRARY_PATH", "/usr/lib/ardour7"}},
        .errorsWithOutput = true,
    });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    fs::path v3i;
    for (const auto& entry : fs::recursive_directory_iterator(cache.path()))
        if (entry.path().extension() == ".v3i") v3i = entry.path();
    ASSERT_FALSE(v3i.empty()) << "no cache file written; scanner said:\n" << run.output;

    const std::string info = testsupport::contentOf(v3i);
    EXPECT_EQ(info.find("<VST3Info "), info.rfind("<VST3Info ")) << "exactly one class expected:\n" << info;
    for (const std::string& expected :
         std::vector<std::string>{"name=\"Orvalline\"", "vendor=\"Moorbeckle\"", "category=\"Fx|Dynamics\"",
                                  "version=\"" + std::string(product::kVersionText) + "\"", "n_inputs=\"2\"",
                                  "n_outputs=\"2\"", "n_midi_inputs=\"0\""})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << " missing in\n" << info;
    EXPECT_NE(run.output.find("Found Plugin: Orvalline"), std::string::npos);
}
