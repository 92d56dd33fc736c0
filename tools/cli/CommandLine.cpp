/*
 * Prints the usage and version on standard output, reports command-line mistakes and working
 * failures on standard error with their exit statuses, reads option values, takes the common
 * options and finds the installed bundle. optionValue and takeCommonOption move the caller's index
 * past a value they consume. optionValue and findInstalledBundle report by throwing UsageError or
 * Failure, for runTool to turn into a status.
 */
#include "tools/cli/CommandLine.h"

#include "product/Identity.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace cli {

int printUsage(const Tool& tool) {
    std::fputs(tool.usage, stdout);
    return 0;
}

int printVersion(const Tool& tool) {
    std::printf("%s (%s) %s\n", tool.name, product::kName, product::kVersionText);
    return 0;
}

int reportUsageError(const Tool& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.name, message.c_str(), tool.name);
    return kExitUsage;
}

int reportFailure(const Tool& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool.name, message.c_str());
    return kExitFailure;
}

std::string optionValue(int argc, char** argv, int& i) {
    // Checked before ++i, so a lone trailing --bundle is a UsageError instead of a read past argv.
    if (i + 1 >= argc) throw UsageError{std::string(argv[i]) + " needs a value"};
    return argv[++i];
}

bool takeCommonOption(CommonOptions& options, int argc, char** argv, int& i) {
    const std::string option = argv[i];
    if (option == "--help")
        options.help = true;
    else if (option == "--version")
        options.version = true;
    else if (option == "--quiet")
        options.quiet = true;
    else if (option == "--bundle")
        options.bundle = optionValue(argc, argv, i);
    else
        return false;
    return true;
}

std::filesystem::path findInstalledBundle() {
    // The user's own copy comes first, as in hosts, so a newer build can stand in for the package.
    const char* home = std::getenv("HOME");
    std::vector<std::filesystem::path> folders;
    // An unset or empty HOME drops the user's folder instead of searching a relative .vst3.
    if (home && *home) folders.emplace_back(std::filesystem::path(home) / ".vst3");
    folders.emplace_back("/usr/lib/vst3");
    folders.emplace_back("/usr/local/lib/vst3");
    std::string searched;
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path bundle = folder / "Orvalline.vst3";
        std::error_code error;
        // With error passed, a folder that cannot be read counts as having no bundle instead of
        // throwing.
        if (std::filesystem::is_directory(bundle, error)) return bundle;
        searched += (searched.empty() ? "" : ", ") + folder.string();
    }
    throw Failure{"no Orvalline.vst3 in " + searched + "; name one with --bundle"};
}

}  // namespace cli
