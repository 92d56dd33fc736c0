#pragma once

// The manners every Orvalline command-line tool keeps: --help prints the usage on standard output
// and exits 0, --version the name and version; a mistake in the command line is one line and a
// hint, with exit status 2; a failure while working is one line, with exit status 1.

#include <filesystem>
#include <string>

namespace cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A mistake in the command line.
struct UsageError {
    std::string message;
};

// A failure while working.
struct Failure {
    std::string message;
};

// What --help and --version print. The usage text is also the source of the manual pages.
struct Tool {
    const char* name;
    const char* usage;
};

// Each prints and returns the exit status.
int printUsage(const Tool& tool);
int printVersion(const Tool& tool);
int reportUsageError(const Tool& tool, const std::string& message);
int reportFailure(const Tool& tool, const std::string& message);

// The value after the option at argv[i], which moves i past it.
std::string optionValue(int argc, char** argv, int& i);

// The installed VST3 bundle: the first Orvalline.vst3 in ~/.vst3, /usr/lib/vst3 and
// /usr/local/lib/vst3, or a Failure that names them all.
std::filesystem::path findInstalledBundle();

}  // namespace cli
