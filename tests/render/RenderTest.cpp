/*
 * Runs orvalline-render as a child process, through testsupport::runProgram, on sine files written
 * into a fresh temporary folder, and checks what a user would see: the parameter list, values set
 * by text, state files, the format of the written WAV, automation timing, the key input, the CLAP
 * module against the VST3 bundle, and each failure's message and exit status. The RenderTest
 * fixture holds that folder and the helpers: writeSine makes the inputs, render adds the built
 * bundle and a 20 s timeout, readWav reads a result back as interleaved doubles, and listLine
 * picks one line of --list output. Most tests compare the files of two runs rather than fixed
 * sample values.
 */
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class RenderTest : public ::testing::Test {
protected:
    fs::path path(const std::string& name) const { return temp_.path() / name; }

    // Runs the tool with the built bundle unless the arguments name another.
    testsupport::ProgramRun render(const std::vector<std::string>& arguments, bool withBundle = true,
                                   const fs::path& folder = {}) {
        std::vector<std::string> command = {ORVALLINE_RENDER};
        // withBundle false lets the arguments carry their own --bundle, as the CLAP and
        // missing-bundle cases do.
        if (withBundle) command.insert(command.end(), {"--bundle", ORVALLINE_BUNDLE});
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testsupport::runProgram({.arguments = command, .folder = folder, .timeout = std::chrono::seconds(20)});
    }

    // A sine of `seconds` at 48 kHz with the given channel count, 16-bit.
    fs::path writeSine(const std::string& name, int channels, double seconds, int rate = 48000) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr);
        const auto frames = static_cast<sf_count_t>(seconds * rate);
        std::vector<double> samples(static_cast<size_t>(frames * channels));
        // Channel c carries 220 × (c + 1) Hz at 0.7 of full scale, so the channels differ: 220 Hz
        // on the first, 440 Hz on the second. 0.5 s of stereo is 24000 frames.
        for (sf_count_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<size_t>(i * channels + c)] =
                    0.7 * std::sin(2.0 * M_PI * 220.0 * (c + 1) * static_cast<double>(i) / rate);
        sf_writef_double(file, samples.data(), frames);
        sf_close(file);
        return path(name);
    }

    // Reads the whole file into interleaved doubles and fills info; a file that cannot be opened
    // gives an empty vector with info zeroed, which the tests' size checks then catch.
    static std::vector<double> readWav(const fs::path& file, SF_INFO& info) {
        info = {};
        SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
        if (!handle) return {};
        std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
        sf_readf_double(handle, samples.data(), info.frames);
        sf_close(handle);
        return samples;
    }

    // Returns the --list line that holds the name as a whole tab-delimited field, without its
    // newline, or an empty string when there is none; the leading tab keeps "Drive" from matching
    // "KR-XT Drive".
    std::string listLine(const testsupport::ProgramRun& run, const std::string& name) {
        const std::string key = "\t" + name + "\t";
        const size_t at = run.output.find(key);
        if (at == std::string::npos) return {};
        // The line starts after the last newline before the match, or at 0 on the first line; on
        // the last line find gives npos and substr runs to the end.
        const size_t start = run.output.rfind('\n', at) == std::string::npos ? 0 : run.output.rfind('\n', at) + 1;
        return run.output.substr(start, run.output.find('\n', at) - start);
    }

    // Each test gets its own folder, so output names can repeat between tests.
    const testsupport::TempFolder temp_;
};

}  // namespace

// Lines are the index, name, value text and unit, separated by tabs; Key is the 23rd line with
// index 22, and an entry without a unit ends in a tab.
TEST_F(RenderTest, ListsTheTwentyThreeParametersWithTheirTexts) {
    const testsupport::ProgramRun run = render({"--list"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 23);
    EXPECT_EQ(listLine(run, "Key"), "22\tKey\tInternal\t");
    EXPECT_EQ(listLine(run, "Output"), "9\tOutput\t0.0\tdB");
    EXPECT_EQ(listLine(run, "Ratio"), "2\tRatio\t4\t");
    EXPECT_EQ(listLine(run, "Mix"), "20\tMix\t100\t%");
}

TEST_F(RenderTest, SetsValuesThroughThePluginsTextConversionAndRoundTripsTheState) {
    const fs::path input = writeSine("in.wav", 2, 0.5);
    // The Output value uses a non-ASCII sign and a decimal comma, and the plug-in's text
    // conversion must still read it as -3.5, as the listing below shows.
    const testsupport::ProgramRun first = render({"--in", input.string(), "--out", path("out.wav").string(), "--set",
                                                  "Output=\xE2\x88\x92"
                                                  "3,5 dB",
                                                  "--set", "Ratio=12", "--set", "Mix=57.4", "--set", "Left Model=KR-XT",
                                                  "--state-out", path("a.state").string()});
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    // 0.5 s at 48 kHz, so the tool reports 24000 frames.
    EXPECT_NE(first.output.find("24000 frames"), std::string::npos) << first.output;
    EXPECT_EQ(fs::file_size(path("a.state")), 224u + 200u) << "the component state with the A/B slots";

    // --state-in with --list restores the saved state and shows it without rendering.
    const testsupport::ProgramRun listed = render({"--state-in", path("a.state").string(), "--list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.errors;
    EXPECT_EQ(listLine(listed, "Output"), "9\tOutput\t-3.5\tdB");
    EXPECT_EQ(listLine(listed, "Ratio"), "2\tRatio\t12\t");
    EXPECT_EQ(listLine(listed, "Left Model"), "12\tLeft Model\tKR-XT\t");

    const testsupport::ProgramRun second =
        render({"--in", input.string(), "--out", path("out2.wav").string(), "--state-in", path("a.state").string(),
                "--state-out", path("b.state").string()});
    ASSERT_EQ(second.exitCode, 0) << second.errors;
    // Loading a state and saving it again, with a render in between, must give the same bytes.
    EXPECT_EQ(testsupport::contentOf(path("a.state")), testsupport::contentOf(path("b.state")));
}

// A mono 44.1 kHz quarter second is 11025 frames; the output keeps the rate, channels and length,
// in 32-bit float by default and 64-bit with --double.
TEST_F(RenderTest, OutputKeepsRateAndChannelsInThirtyTwoOrSixtyFourBitFloat) {
    const fs::path input = writeSine("mono.wav", 1, 0.25, 44100);
    // Block size 100 here against the default block in the --double run, so the comparison covers
    // both block size and sample size.
    ASSERT_EQ(render({"--in", input.string(), "--out", path("f.wav").string(), "--block", "100"}).exitCode, 0);
    ASSERT_EQ(render({"--in", input.string(), "--out", path("d.wav").string(), "--double"}).exitCode, 0);
    SF_INFO info{};
    const std::vector<double> floats = readWav(path("f.wav"), info);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 11025);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::vector<double> doubles = readWav(path("d.wav"), info);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    ASSERT_EQ(doubles.size(), floats.size());
    for (size_t i = 0; i < floats.size(); ++i)
        ASSERT_NEAR(doubles[i], floats[i], 1e-4)
            << "block size and sample size do not change the result beyond rounding";
}

TEST_F(RenderTest, AutomationTakesEffectFromTheBlockThatContainsItsTime) {
    const fs::path input = writeSine("in.wav", 2, 1.0);
    ASSERT_EQ(render({"--in", input.string(), "--out", path("plain.wav").string()}).exitCode, 0);
    const testsupport::ProgramRun automated =
        render({"--in", input.string(), "--out", path("auto.wav").string(), "--set-at", "0.5", "Output=-24"});
    ASSERT_EQ(automated.exitCode, 0) << automated.errors;
    SF_INFO info{};
    const std::vector<double> plain = readWav(path("plain.wav"), info);
    const std::vector<double> changed = readWav(path("auto.wav"), info);
    ASSERT_EQ(plain.size(), changed.size());
    // 0.5 s is frame 24000, inside block 24000 / 512 = 46, which starts at frame 23552; doubled
    // for stereo that is sample 47104, and everything before it must be bit-identical.
    const size_t blockStart = 2 * (24000 / 512) * 512;  // interleaved stereo
    for (size_t i = 0; i < blockStart; ++i)
        ASSERT_EQ(plain[i], changed[i]) << "before the block holding 0.5 s, at " << i;
    double before = 0.0, after = 0.0;
    // The last 4800 samples are the final 2400 frames, 0.05 s; -24 dB is a factor near 0.063, and
    // the 0.2 bound leaves a margin above it.
    for (size_t i = plain.size() - 4800; i < plain.size(); ++i) {
        before = std::max(before, std::fabs(plain[i]));
        after = std::max(after, std::fabs(changed[i]));
    }
    EXPECT_LT(after, before * 0.2) << "-24 dB output gain by the end";
}

// Each command line must fail with one line on standard error; since every case checks the same
// output path, a case that left a file behind would also fail the cases after it.
TEST_F(RenderTest, FailuresGiveOneLineAndNoOutputFile) {
    const fs::path input = writeSine("in.wav", 2, 0.1);
    const fs::path output = path("out.wav");
    std::ofstream(path("garbage.wav")) << "not a wav file";
    // three.wav has three channels and slower.wav a 44.1 kHz rate, and each is refused as an input
    // or as a key beside the 48 kHz stereo input.
    writeSine("three.wav", 3, 0.1);
    writeSine("slower.wav", 1, 0.1, 44100);
    const std::vector<std::vector<std::string>> cases = {
        {"--bundle", path("missing.vst3").string(), "--in", input.string(), "--out", output.string()},
        {"--in", path("garbage.wav").string(), "--out", output.string()},
        {"--in", path("nothing.wav").string(), "--out", output.string()},
        {"--in", input.string(), "--out", output.string(), "--set", "Loudness=3"},
        {"--in", input.string(), "--out", output.string(), "--set", "Output=abc"},
        {"--in", input.string(), "--out", output.string(), "--set-at", "0.05", "Drive=loud"},
        {"--in", path("three.wav").string(), "--out", output.string()},
        {"--in", input.string(), "--out", output.string(), "--key", path("three.wav").string()},
        {"--in", input.string(), "--out", output.string(), "--key", path("slower.wav").string()},
        {"--in", input.string(), "--out", output.string(), "--key", path("nothing.wav").string()},
        {"--in", input.string(), "--out", path("no-such-folder/out.wav").string()},
    };
    for (const auto& arguments : cases) {
        // The missing-bundle case names its own --bundle, so the built one is left out.
        const bool ownBundle = arguments.front() == "--bundle";
        const testsupport::ProgramRun run = render(arguments, !ownBundle);
        // arguments[1] labels the case: the input path for most, the bundle path for the first.
        EXPECT_NE(run.exitCode, 0) << arguments[1];
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("orvalline-render: ", 0), 0u) << run.errors;
        EXPECT_FALSE(fs::exists(output)) << run.errors;
        EXPECT_FALSE(fs::exists(output.string() + ".partial")) << run.errors;
    }
    // --key with only --list is a command-line mistake, with exit status 2.
    EXPECT_EQ(render({"--key", input.string(), "--list"}).exitCode, 2) << "a key needs a render";
}

// The CLAP module renders what the VST3 bundle renders, sample for sample, whatever the settings,
// the automation, the sample size and the channel count. (Their states may differ in the last bit
// of a typed value: VST3 carries it in normalised form, CLAP as typed.)
TEST_F(RenderTest, ClapRendersWhatVst3Renders) {
    // Each row is rendered once through each plug-in format into the same two file names, and the
    // results are compared sample for sample.
    const fs::path stereo = writeSine("stereo.wav", 2, 1.2);
    const fs::path mono = writeSine("mono.wav", 1, 0.6, 44100);
    const fs::path monoKey = writeSine("mono-key.wav", 1, 0.5);
    // The last row uses the stereo input as its own key, switched in at 0.4 s.
    const struct {
        const char* name;
        fs::path input;
        std::vector<std::string> arguments;
    } cases[] = {
        {"defaults", stereo, {}},
        {"kr-40 driven", stereo, {"--set", "Drive=+12 dB", "--set", "Ratio=8", "--set", "Input=+3 dB"}},
        {"kr-xt colours",
         stereo,
         {"--set", "Left Model=KR-XT", "--set", "KR-XT Drive=6.5", "--set", "KR-XT Warmth=on", "--set",
          "KR-XT Saturation=on", "--set", "Order=KR-2B > KR-40", "--set", "Peak Reduction=7.3"}},
        {"automation",
         stereo,
         {"--set", "Drive=+6", "--set-at", "0.3", "Left Model=KR-XT", "--set-at", "0.45", "Output=-3.3 dB", "--set-at",
          "0.7", "Mix=57.4", "--set-at", "0.9", "Bypass=on", "--set-at", "1.0", "KR-2B Mode=Limit"}},
        {"mono, odd blocks", mono, {"--block", "333", "--set", "Peak Reduction=5", "--set-at", "0.2", "Auto Gain=off"}},
        {"64-bit", stereo, {"--double", "--set", "Drive=+20 dB", "--set-at", "0.5", "Ratio=All"}},
        {"a short mono key", stereo, {"--key", monoKey.string(), "--set", "Key=External", "--set", "Drive=+12 dB"}},
        {"a stereo key switched in",
         stereo,
         {"--double", "--key", stereo.string(), "--set", "Peak Reduction=8", "--set-at", "0.4", "Key=External"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> common = {"--in", row.input.string()};
        common.insert(common.end(), row.arguments.begin(), row.arguments.end());
        std::vector<std::string> vst3 = common;
        vst3.insert(vst3.end(), {"--out", path("vst3.wav").string()});
        std::vector<std::string> clap = common;
        clap.insert(clap.end(),
                    {"--out", path("clap.wav").string(), "--format", "clap", "--bundle", ORVALLINE_CLAP_MODULE});
        const testsupport::ProgramRun fromVst3 = render(vst3);
        ASSERT_EQ(fromVst3.exitCode, 0) << fromVst3.errors;
        // The CLAP run names its own module with --format clap, so the built VST3 bundle is left
        // out.
        const testsupport::ProgramRun fromClap = render(clap, false);
        ASSERT_EQ(fromClap.exitCode, 0) << fromClap.errors;
        SF_INFO vst3Info{};
        SF_INFO clapInfo{};
        const std::vector<double> expected = readWav(path("vst3.wav"), vst3Info);
        const std::vector<double> rendered = readWav(path("clap.wav"), clapInfo);
        EXPECT_EQ(clapInfo.format, vst3Info.format);
        ASSERT_EQ(rendered.size(), expected.size());
        // Every sample must be exactly equal, with no tolerance.
        EXPECT_TRUE(rendered == expected);
    }
}

// The key file: a key ducks the input where a silent one leaves it, and a key shorter than the
// input is followed by silence (the same as a key padded with zeros), mono or stereo.
TEST_F(RenderTest, KeyFileDucksAndEndsInSilence) {
    const fs::path input = writeSine("in.wav", 2, 1.0);
    // Keys are 0.5 s, 24000 frames, except one whose name holds "padded", which is 1 s; only the
    // first loudSeconds carry a tone at 0.9 and the rest are zeros.
    const auto writeKey = [&](const std::string& name, int channels, double loudSeconds) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr);
        const sf_count_t frames = name.find("padded") != std::string::npos ? 48000 : 24000;
        std::vector<float> samples(static_cast<size_t>(frames * channels));
        for (sf_count_t i = 0; i < frames && i < static_cast<sf_count_t>(loudSeconds * 48000); ++i)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<size_t>(i * channels + c)] = 0.9f * static_cast<float>(std::sin(0.02 * i));
        sf_writef_float(file, samples.data(), frames);
        sf_close(file);
        return path(name);
    };
    // Renders the 1 s stereo input with the key switched in and Drive at +6 dB, and returns the
    // output samples.
    const auto renderWith = [&](const fs::path& key, const std::string& out) {
        const testsupport::ProgramRun run = render({"--in", input.string(), "--out", path(out).string(), "--key",
                                                    key.string(), "--set", "Key=External", "--set", "Drive=+6 dB"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        SF_INFO info{};
        return readWav(path(out), info);
    };
    // Peak of interleaved stereo samples between two times; the index is seconds × 48000 × 2.
    const auto peak = [](const std::vector<double>& samples, double from, double to) {
        double largest = 0.0;
        for (auto i = static_cast<size_t>(from * 48000 * 2); i < static_cast<size_t>(to * 48000 * 2); ++i)
            largest = std::max(largest, std::abs(samples[i]));
        return largest;
    };
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channel key");
        // A silent key, 0.5 s of tone, and the same tone padded with 0.5 s of zeros: the last two
        // must render identically, and between 0.2 and 0.5 s the keyed output must peak below 0.7
        // times the output with the silent key.
        const std::vector<double> silent = renderWith(writeKey("silent.wav", channels, 0.0), "silent-out.wav");
        const std::vector<double> keyed = renderWith(writeKey("short.wav", channels, 0.5), "short-out.wav");
        const std::vector<double> padded = renderWith(writeKey("padded.wav", channels, 0.5), "padded-out.wav");
        // The output has the input's length, 1 s of stereo, whatever the key's length.
        ASSERT_EQ(keyed.size(), 48000u * 2);
        EXPECT_TRUE(keyed == padded);
        EXPECT_LT(peak(keyed, 0.2, 0.5), 0.7 * peak(silent, 0.2, 0.5));
    }
}

// Through the VST3 bundle and the CLAP module alike. (CLAP lists no unit column, and shows a
// number with its unit.)
TEST_F(RenderTest, TextForListsAndSwitchesNamesAnEntryOrIsRefused) {
    // Each setting goes in with --set and is read back from --list through both formats; a refused
    // one ends the run with exit status 1 and a message naming the parameter and the value as
    // given.
    struct Case {
        const char* setting;
        const char* shown;  // nullptr: refused
    };
    // Accepted: any letter case, a trailing space, and list entries by name. Refused: a list entry
    // given with decimals or by number, an overflowing number, hex, and trailing text.
    const Case cases[] = {
        {"Auto Gain=On", "on"},       {"Auto Gain=0", "off"},        {"Ratio=8 ", "8"},
        {"Ratio=12", "12"},           {"Left Model=kr-xt", "KR-XT"}, {"KR-XT Ratio=nuke", "Nuke"},
        {"Auto Gain=maybe", nullptr}, {"Ratio=12.0", nullptr},       {"Left Model=2", nullptr},
        {"Drive=1e309", nullptr},     {"Drive=0x10", nullptr},       {"Drive=3dB junk", nullptr},
        {"Drive=3 dB", "+3.0"},
    };
    for (const bool clap : {false, true}) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments = {"--set", c.setting, "--list"};
            if (clap) arguments.insert(arguments.end(), {"--format", "clap", "--bundle", ORVALLINE_CLAP_MODULE});
            const testsupport::ProgramRun run = render(arguments, !clap);
            const std::string name = std::string(c.setting).substr(0, std::string(c.setting).find('='));
            const std::string where = std::string(clap ? "CLAP: " : "VST3: ") + c.setting;
            if (c.shown) {
                ASSERT_EQ(run.exitCode, 0) << where << ": " << run.errors;
                const std::string line = listLine(run, name);
                const std::string unit = name == "Drive" ? "dB" : "";
                EXPECT_EQ(line.substr(line.find('\t', name.size() + 2) + 1),
                          clap ? std::string(c.shown) + (unit.empty() ? "" : " " + unit)
                               : std::string(c.shown) + "\t" + unit)
                    << where;
            } else {
                EXPECT_EQ(run.exitCode, 1) << where;
                const std::string value = std::string(c.setting).substr(name.size() + 1);
                EXPECT_EQ(run.errors, "orvalline-render: \"" + name + "\" does not accept \"" + value + "\"\n")
                    << where;
            }
        }
    }
}

// What sits at --out: a planted link or a file of the user's next to it is never written through
// or consumed; a device or a FIFO is written to, never replaced.
TEST_F(RenderTest, OutputGoesThroughAFreshTemporaryOrStraightToADevice) {
    // Plants links named out.wav.partial and out.wav.partial-0 to a file, a user's own
    // mine.wav.partial, and a link at linked.wav; after each render the name at --out is a regular
    // WAV, and every planted file is as it was.
    const fs::path input = writeSine("in.wav", 2, 0.1);
    const fs::path victim = temp_.write("victim.txt", "precious");
    const fs::path output = path("out.wav");
    fs::create_symlink(victim, output.string() + ".partial");
    fs::create_symlink(victim, output.string() + ".partial-0");
    temp_.write("mine.wav.partial", "the user's own file");
    fs::create_symlink(victim, path("linked.wav"));

    for (const char* name : {"out.wav", "mine.wav", "linked.wav"}) {
        const testsupport::ProgramRun run = render({"--in", input.string(), "--out", path(name).string()});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.errors;
        SF_INFO info{};
        // 0.1 s of stereo at 48 kHz is 2 × 4800 samples.
        EXPECT_EQ(readWav(path(name), info).size(), 2u * 4800u) << name;
        EXPECT_FALSE(fs::is_symlink(path(name))) << "the link itself is replaced, not its target: " << name;
    }
    EXPECT_EQ(testsupport::contentOf(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(output.string() + ".partial"));
    EXPECT_EQ(testsupport::contentOf(path("mine.wav.partial")), "the user's own file");

    // A device node of our own where we may make one (root), /dev/null otherwise.
    fs::path device = "/dev/null";
    // Only root may create device nodes, and when mknod fails the test keeps /dev/null.
    if (::geteuid() == 0 && ::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) device = path("null");
    struct stat before {};
    ASSERT_EQ(::stat(device.c_str(), &before), 0);
    const testsupport::ProgramRun toDevice = render({"--in", input.string(), "--out", device.string()});
    EXPECT_EQ(toDevice.exitCode, 0) << toDevice.errors;
    struct stat after {};
    ASSERT_EQ(::stat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << device;
    // The same inode afterwards shows the node was written to, not replaced by a new file.
    EXPECT_EQ(after.st_ino, before.st_ino) << device;

    // A FIFO that a player reads gets the whole file, and stays a FIFO.
    const fs::path fifo = path("player");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader's open waits for a writer, and read returns 0 once the render closes its end,
    // which ends the loop.
    std::thread player([&] {
        const int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t got = 0; in >= 0 && (got = ::read(in, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(got));
        if (in >= 0) ::close(in);
    });
    const testsupport::ProgramRun toFifo = render({"--in", input.string(), "--out", fifo.string(), "--double"});
    // Joined after the render returns, so received holds everything that was written.
    player.join();
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.errors;
    // The bytes the FIFO carried must form a whole 64-bit float WAV of 4800 frames.
    const fs::path copy = temp_.write("received.wav", received);
    SF_INFO info{};
    EXPECT_EQ(readWav(copy, info).size(), 2u * 4800u);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Each write failure must exit with status 1 and "could not write", the path and the system's text
// for the error.
TEST_F(RenderTest, WriteFailuresTellTheSystemsReasonAndLeaveEveryFileAsItWas) {
    const fs::path input = writeSine("in.wav", 2, 0.1);
    temp_.write("file", "a file where a folder belongs");
    const fs::path kept = temp_.write("kept.wav", "the old render");
    temp_.write("kept.state", "the old state");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // /dev/full refuses every write with ENOSPC, and a path under a regular file fails with
    // ENOTDIR.
    const Case cases[] = {
        {{"--out", "/dev/full"}, "could not write /dev/full: No space left on device"},
        {{"--out", path("file/out.wav").string()},
         "could not write " + path("file/out.wav").string() + ": Not a directory"},
        {{"--out", kept.string(), "--state-out", path("file/a.state").string()},
         "could not write " + path("file/a.state").string() + ": Not a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--in", input.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const testsupport::ProgramRun run = render(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "orvalline-render: " + c.message + "\n");
    }
    // The third case fails only on the state, yet kept.wav still holds its old text, so the render
    // is not put in place when the state cannot be written.
    EXPECT_EQ(testsupport::contentOf(kept), "the old render");

    // A preset that cannot be saved leaves the render and the state where they were.
    temp_.write("Orvalline/Presets", "a file where the presets folder belongs");
    // Orvalline/Presets inside the temporary folder is where the tool saves presets, as the
    // expected path shows, so a file there makes the save fail.
    const testsupport::ProgramRun run = render({"--in", input.string(), "--out", kept.string(), "--state-out",
                                                path("kept.state").string(), "--save-preset", "Lead"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "orvalline-render: could not write " +
                              (temp_.path() / "Orvalline/Presets/Lead.lspreset").string() + ": Not a directory\n");
    EXPECT_EQ(testsupport::contentOf(kept), "the old render");
    EXPECT_EQ(testsupport::contentOf(path("kept.state")), "the old state");
    // Only the five names the test made may be left: no temporary file from the render, the state
    // or the preset.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Orvalline", "file", "in.wav", "kept.state", "kept.wav"}));
}

// --state-in refuses anything but a regular file, and a file over 1 MiB, with exit status 1 and
// the reason.
TEST_F(RenderTest, StateFilesAreReadOnlyWhenTheyAreSmallRegularFiles) {
    const fs::path fifo = path("fifo.state");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 1 MiB plus one byte of zeros.
    temp_.write("huge.state", std::string((1 << 20) + 1, '\0'));
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo.string(), "not a regular file"},
        {path("huge.state").string(), "larger than any state (1 MiB)"},
        {path("missing.state").string(), "there is no such file"},
    };
    for (const auto& [file, reason] : cases) {
        const testsupport::ProgramRun run = render({"--list", "--state-in", file});
        EXPECT_EQ(run.exitCode, 1) << file;
        EXPECT_EQ(run.errors, "orvalline-render: could not read the state in " + file + ": " + reason + "\n");
    }
}

TEST_F(RenderTest, AutomationTimesPastTheEndNeverComeAndOddTimesAreRefused) {
    const fs::path input = writeSine("in.wav", 2, 0.2);
    ASSERT_EQ(render({"--in", input.string(), "--out", path("plain.wav").string()}).exitCode, 0);
    SF_INFO info{};
    const std::vector<double> plain = readWav(path("plain.wav"), info);
    // The input is 0.2 s, so every time here is past its end, and the output must equal a render
    // with no automation.
    for (const char* time : {"0.3", "1.9e14", "1e300", "inf"}) {
        const testsupport::ProgramRun run =
            render({"--in", input.string(), "--out", path("late.wav").string(), "--set-at", time, "Output=-24"});
        ASSERT_EQ(run.exitCode, 0) << time << ": " << run.errors;
        EXPECT_EQ(readWav(path("late.wav"), info), plain) << time;
    }
    // Empty, blank, a hex float, nan, negative, and with a unit: each is a command-line mistake
    // with exit status 2 and a message quoting the time.
    for (const char* time : {"", " ", "0x1p-2", "nan", "-1", "1s"}) {
        const testsupport::ProgramRun run =
            render({"--in", input.string(), "--out", path("odd.wav").string(), "--set-at", time, "Output=-24"});
        EXPECT_EQ(run.exitCode, 2) << time;  // a mistake in the command line
        // rfind from 0 checks that the message opens standard error.
        EXPECT_EQ(
            run.errors.rfind(std::string("orvalline-render: --set-at needs a time in seconds of 0 or more, got \"") +
                                 time + "\"\n",
                             0),
            0u)
            << run.errors;
    }
}
