// Ardour's headless session tool on a Lua script, in a folder of its own that holds Ardour's
// configuration, caches and session, with the built bundles on Ardour's search paths.
#pragma once

#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ardour_session {

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class ArdourSession {
public:
    ArdourSession() { std::filesystem::create_directories(folder_.path() / "home"); }

    const std::filesystem::path& path() const { return folder_.path(); }

    // Ardour loads only the VST3 modules its scanner has seen, as after a user's first start.
    testing::AssertionResult scanVst3Bundle() const {
        const std::string scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
        if (!std::filesystem::exists(scanner))
            return testing::AssertionFailure() << "Debian's ardour package is not installed";
        const testsupport::ProgramRun scan = testsupport::runProgram(
            {.arguments = {scanner, "-f", ORVALLINE_BUNDLE}, .environment = environment(), .errorsWithOutput = true});
        if (scan.exitCode != 0) return testing::AssertionFailure() << scan.output;
        return testing::AssertionSuccess();
    }

    // Runs the script with @FOLDER@ naming the session's folder; it ends by printing "done".
    testsupport::ProgramRun run(std::string script) const {
        replaceAll(script, "@FOLDER@", (folder_.path() / "session").string());
        folder_.write("session.lua", script);
        return testsupport::runProgram({
            .arguments = {"ardour7-lua", "session.lua"},
            .environment = environment(),
            .folder = folder_.path(),
            .timeout = std::chrono::seconds(150),
            .errorsWithOutput = true,
        });
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> environment() const {
        return {{"HOME", (folder_.path() / "home").string()},
                {"XDG_CACHE_HOME", (folder_.path() / "cache").string()},
                {"XDG_CONFIG_HOME", (folder_.path() / "config").string()},
                {"VST3_PATH", std::filesystem::canonical(ORVALLINE_BUNDLE).parent_path().string()},
                {"LV2_PATH", std::filesystem::canonical(ORVALLINE_LV2_BUNDLE).parent_path().string()},
                {"LD_LIBRARY_PATH", "/usr/lib/ardour7"}};
    }

    testsupport::TempFolder folder_{testsupport::TempFolder::UpdateChecks::Off};
};

}  // namespace ardour_session
