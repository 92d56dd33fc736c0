#pragma once

// The manners every Orvalline command-line tool keeps: --help prints the usage on standard output
// and exits 0, --version the name and version; a mistake in the command line is one line and a
// hint, with exit status 2; a failure while working is one line, with exit status 1.

#include <exception>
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

// The options every tool takes; a tool's own options derive from them.
struct CommonOptions {
    bool help = false;
    bool version = false;
    bool quiet = false;            // nothing but errors
    std::filesystem::path bundle;  // empty: the installed one
};

// Takes argv[i] (and its value, moving i past it) if it is one of the common options.
bool takeCommonOption(CommonOptions& options, int argc, char** argv, int& i);

// The installed VST3 bundle: the first Orvalline.vst3 in ~/.vst3, /usr/lib/vst3 and
// /usr/local/lib/vst3, or a Failure that names them all.
std::filesystem::path findInstalledBundle();

// A tool's whole run: parse(argc, argv) gives the options (CommonOptions and the tool's own),
// --help and --version are answered, a missing bundle is looked for, then work(options) runs.
// Returns the exit status.
template <class Parse, class Work>
int runTool(const Tool& tool, int argc, char** argv, Parse parse, Work work) {
    decltype(parse(argc, argv)) options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError& mistake) {
        return reportUsageError(tool, mistake.message);
    }
    if (options.help) return printUsage(tool);
    if (options.version) return printVersion(tool);
    try {
        if (options.bundle.empty()) options.bundle = findInstalledBundle();
        work(options);
        return 0;
    } catch (const UsageError& mistake) {
        return reportUsageError(tool, mistake.message);
    } catch (const Failure& failure) {
        return reportFailure(tool, failure.message);
    } catch (const std::exception& error) {
        return reportFailure(tool, error.what());
    }
}

}  // namespace cli
