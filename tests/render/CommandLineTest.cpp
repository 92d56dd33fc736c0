// The manners both command-line tools keep, as a user meets them: help, version, mistakes in the
// command line, quiet runs, where the bundle is looked for, and progress only on a terminal.
#include "product/Identity.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One run of either tool and what it must print; the output column's empty string asks for any
// non-empty output, because the check below also demands output that is not empty.
struct Case {
    const char* tool;
    std::vector<std::string> arguments;
    int exitCode;
    // Expected at the start of standard output and of standard error; nullptr: must be empty.
    const char* output;
    const char* errors;
};

// Any name but orvalline-render gives the snapshot tool.
std::string toolPath(const std::string& name) {
    return name == "orvalline-render" ? ORVALLINE_RENDER : ORVALLINE_SNAPSHOT;
}

// A stereo 16-bit sine at 48 kHz.
fs::path writeSine(const fs::path& path, double seconds) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    const auto frames = static_cast<sf_count_t>(seconds * 48000);
    std::vector<double> samples(static_cast<size_t>(2 * frames));
    for (sf_count_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(2 * i)] = samples[static_cast<size_t>(2 * i + 1)] =
            0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0);
    sf_writef_double(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// rfind from position 0 can match only at the start, so this is a prefix test, and an empty start
// always matches.
bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

}  // namespace

// Runs every row through its tool and checks the exit status, the start of each stream, and the
// number of lines on standard error by kind: two for mistakes, one for failures.
TEST(CommandLine, OptionsExitCodesAndWhereTheTextGoes) {
    const testsupport::TempFolder temp(testsupport::TempFolder::UpdateChecks::Off);
    const std::string in = writeSine(temp.path() / "in.wav", 0.1).string();
    const std::string out = (temp.path() / "out.wav").string();
    const std::string picture = (temp.path() / "editor.png").string();
    // The exact --version line is the tool's name followed by this text, as checked at the end of
    // the loop.
    const std::string version = std::string(" (Orvalline) ") + product::kVersionText + "\n";
    const std::string renderHint = "\nTry 'orvalline-render --help' for more information.\n";
    const std::string snapshotHint = "\nTry 'orvalline-snapshot --help' for more information.\n";
    const std::vector<Case> cases = {
        {"orvalline-render", {"--help"}, 0, "Usage: orvalline-render --in IN.wav --out OUT.wav", nullptr},
        {"orvalline-snapshot", {"--help"}, 0, "Usage: orvalline-snapshot --out FILE.png", nullptr},
        {"orvalline-render", {"--version"}, 0, "orvalline-render (Orvalline) ", nullptr},
        {"orvalline-snapshot", {"--version"}, 0, "orvalline-snapshot (Orvalline) ", nullptr},
        // Mistakes in the command line: one line and the hint, exit status 2, nothing loaded.
        {"orvalline-render", {"--bogus"}, 2, nullptr, "orvalline-render: unknown option \"--bogus\"\nTry"},
        {"orvalline-snapshot", {"--bogus"}, 2, nullptr, "orvalline-snapshot: unknown option \"--bogus\"\nTry"},
        {"orvalline-render", {}, 2, nullptr, "orvalline-render: nothing to do"},
        {"orvalline-render", {"--in", in}, 2, nullptr, "orvalline-render: --in and --out go together"},
        {"orvalline-render", {"--list", "--set"}, 2, nullptr, "orvalline-render: --set needs a value"},
        {"orvalline-render", {"--in", in, "--out", out, "--block", "0"}, 2, nullptr, "orvalline-render: --block must"},
        {"orvalline-render", {"--list", "--save-preset", " \t"}, 2, nullptr, "orvalline-render: --save-preset needs"},
        {"orvalline-render", {"--curve", "curve.jpg"}, 2, nullptr, "orvalline-render: a picture is a .png or .svg"},
        {"orvalline-render", {"--list", "--reduction", "r.png"}, 2, nullptr, "orvalline-render: --reduction and"},
        {"orvalline-render", {"--list", "--curve-data", "c.tsv"}, 2, nullptr, "orvalline-render: --curve-data goes"},
        {"orvalline-snapshot", {}, 2, nullptr, "orvalline-snapshot: --out is required"},
        {"orvalline-snapshot", {"--out", picture, "--scale", "3"}, 2, nullptr, "orvalline-snapshot: --scale must"},
        {"orvalline-snapshot", {"--out", picture, "--theme", "2.5"}, 2, nullptr, "orvalline-snapshot: --theme must"},
        // Failures while working: one line, exit status 1.
        {"orvalline-render", {"--list", "--bundle", "/nonexistent/Orvalline.vst3"}, 1, nullptr, "orvalline-render: "},
        {"orvalline-render",
         {"--list", "--bundle", ORVALLINE_BUNDLE, "--set", "Loudness=3"},
         1,
         nullptr,
         "orvalline-render: unknown parameter \"Loudness\""},
        // --quiet leaves only errors; without it, the render reports what it did.
        {"orvalline-render", {"--in", in, "--out", out, "--bundle", ORVALLINE_BUNDLE}, 0, "", nullptr},
        {"orvalline-render", {"--in", in, "--out", out, "--bundle", ORVALLINE_BUNDLE, "--quiet"}, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command = {toolPath(c.tool)};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        // Standard output and standard error are kept apart here, unlike in the preset tests.
        const testsupport::ProgramRun run = testsupport::runProgram({.arguments = command});
        // The label names the tool and its arguments in each failure message.
        const std::string label = std::string(c.tool) + " " + ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << label << "\n" << run.errors;
        if (c.output) {
            EXPECT_TRUE(startsWith(run.output, c.output) && !run.output.empty()) << label << "\n" << run.output;
        } else {
            EXPECT_EQ(run.output, "") << label;
        }
        if (c.errors) {
            EXPECT_TRUE(startsWith(run.errors, c.errors)) << label << "\n" << run.errors;
        } else {
            EXPECT_EQ(run.errors, "") << label;
        }
        // A mistake is the message and the hint; a failure is one line.
        const auto lines = std::count(run.errors.begin(), run.errors.end(), '\n');
        // The hint opens with the newline that ends the message line, so a mistake makes exactly
        // two newlines in all.
        if (c.exitCode == 2) {
            EXPECT_TRUE(run.errors.ends_with(std::string(c.tool) == "orvalline-render" ? renderHint : snapshotHint))
                << label << "\n"
                << run.errors;
            EXPECT_EQ(lines, 2) << label;
        }
        if (c.exitCode == 1) {
            EXPECT_EQ(lines, 1) << label;
        }
        // Only --version alone has its whole output checked, not just its start.
        if (c.arguments == std::vector<std::string>{"--version"}) {
            EXPECT_EQ(run.output, c.tool + version);
        }
    }
}

// With no --bundle the tools take the first Orvalline.vst3 in ~/.vst3, /usr/lib/vst3 and
// /usr/local/lib/vst3.
TEST(CommandLine, FindsTheBundleInTheUsersFolderFirstAndNamesTheFoldersWhenThereIsNone) {
    // HOME points at an empty folder, so ~/.vst3 is one the test controls; the no-bundle message
    // is checked only when neither system folder holds a bundle, since otherwise the tool would
    // find that one.
    const testsupport::TempFolder home(testsupport::TempFolder::UpdateChecks::Off);
    const auto list = [&] {
        return testsupport::runProgram(
            {.arguments = {ORVALLINE_RENDER, "--list"}, .environment = {{"HOME", home.path()}}});
    };
    const bool installed =
        fs::exists("/usr/lib/vst3/Orvalline.vst3") || fs::exists("/usr/local/lib/vst3/Orvalline.vst3");
    if (!installed) {
        const testsupport::ProgramRun none = list();
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.errors, "orvalline-render: no Orvalline.vst3 in " + (home.path() / ".vst3").string() +
                                   ", /usr/lib/vst3, /usr/local/lib/vst3; name one with --bundle\n");
    }
    fs::create_directories(home.path() / ".vst3");
    // Links the built bundle into ~/.vst3 by its canonical, absolute path; the 23 lines are the
    // parameter list.
    fs::create_directory_symlink(fs::canonical(ORVALLINE_BUNDLE), home.path() / ".vst3" / "Orvalline.vst3");
    const testsupport::ProgramRun found = list();
    EXPECT_EQ(found.exitCode, 0) << found.errors;
    EXPECT_EQ(std::count(found.output.begin(), found.output.end(), '\n'), 23);
}

// A render of more than two seconds shows a percentage and the time left, rewritten in place, on
// a terminal only, and not with --quiet. Tiny blocks make a short file take that long; a first
// render tells how long a file this build and machine need for about five seconds.
TEST(CommandLine, ProgressOnlyOnATerminalAndNotWhenQuiet) {
    // Runs the same long render three ways: on a terminal, without one, and on a terminal with
    // --quiet.
    const testsupport::TempFolder temp(testsupport::TempFolder::UpdateChecks::Off);
    const auto renderOf = [&](const fs::path& in) {
        // A shell command line with --block 1, so per-block overhead slows the render; the paths
        // go in unquoted.
        return std::string(ORVALLINE_RENDER) + " --bundle " + ORVALLINE_BUNDLE + " --block 1 --in " + in.string() +
               " --out " + (temp.path() / "out.wav").string();
    };
    // Returns the run and stores its wall-clock time in seconds, measured on a steady clock.
    const auto timed = [](const testsupport::Program& program, double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        testsupport::ProgramRun run = testsupport::runProgram(program);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return run;
    };
    double probeSeconds = 0.0;
    const fs::path probe = writeSine(temp.path() / "probe.wav", 2.0);
    ASSERT_EQ(timed({.arguments = {"sh", "-c", renderOf(probe) + " --quiet"}}, probeSeconds).exitCode, 0);
    // Scales the file so its render takes about five seconds: if the 2 s probe took 4 s, 2 × 5 / 4
    // = 2.5 s of audio; the clamp keeps it between 1 and 120 s.
    const fs::path in = writeSine(temp.path() / "long.wav", std::clamp(2.0 * 5.0 / probeSeconds, 1.0, 120.0));

    struct Run {
        bool terminal;
        bool quiet;
    };
    // The terminal, non-quiet run comes first, so a skip below on a machine that was too fast also
    // drops the other two runs.
    for (const Run r : {Run{true, false}, Run{false, false}, Run{true, true}}) {
        const std::string command = renderOf(in) + (r.quiet ? " --quiet" : "");
        double seconds = 0.0;
        // script(1) gives the render a terminal for standard output and standard error alike.
        const testsupport::ProgramRun run =
            r.terminal
                ? timed({.arguments = {"script", "--quiet", "--return", "--command", command, "/dev/null"}}, seconds)
                : timed({.arguments = {"sh", "-c", command}}, seconds);
        ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.output << run.errors;
        // Under script(1) both streams reach the terminal and come back as script's output;
        // without a terminal, progress would be on standard error, so that stream is checked
        // instead.
        const std::string shown = r.terminal ? run.output : run.errors;
        // Progress is a percentage and a time left, the latter followed by the
        // erase-to-end-of-line escape.
        const bool progress = shown.find("% ") != std::string::npos && shown.find(" left\x1b[K") != std::string::npos;
        if (r.terminal && !r.quiet) {
            // GTEST_SKIP ends the whole test, not just this run.
            if (seconds < 2.5) GTEST_SKIP() << "the render took only " << seconds << " s, too fast to show progress";
            EXPECT_TRUE(progress) << shown;
            EXPECT_NE(shown.find("\r\x1b[K"), std::string::npos) << "the line is cleared at the end";
        } else {
            EXPECT_FALSE(progress) << "terminal " << r.terminal << ", quiet " << r.quiet << ":\n" << shown;
        }
        // Without a terminal, standard error must be empty, which also rules out any stray
        // progress text.
        if (!r.terminal) {
            EXPECT_EQ(run.errors, "");
        }
    }
}
