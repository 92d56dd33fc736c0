// orvalline-render's --save-preset and --preset, run as the user runs them.

#include "presets/PresetStore.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using testsupport::contentOf;
using testsupport::TempFolder;

namespace {

// Puts the tool and the built bundle in front of the arguments; with errorsWithOutput set, the
// tests below find the tool's error lines in output rather than in errors.
testsupport::ProgramRun render(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {ORVALLINE_RENDER, "--bundle", ORVALLINE_BUNDLE_PATH});
    return testsupport::runProgram({.arguments = arguments, .errorsWithOutput = true});
}

// A short stereo 16-bit WAV file of a tone.
fs::path writeTone(const TempFolder& temp) {
    // 4800 frames at 48 kHz is a tenth of a second, and each frame is two 16-bit samples, 4 bytes.
    const int frames = 4800;
    std::string wav = "RIFF";
    // Values go out in the host's byte order.
    auto put32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size counts everything after its own field, the 36 header bytes that follow plus
    // the data: here 36 + 19200 = 19236.
    put32(36 + frames * 4);
    wav += "WAVEfmt ";
    // A 16-byte fmt chunk: format 1 (PCM), 2 channels, 48000 frames a second, 192000 bytes a
    // second, 4 bytes a frame, 16 bits a sample.
    put32(16), put16(1), put16(2), put32(48000), put32(48000 * 4), put16(4), put16(16);
    wav += "data";
    put32(frames * 4);
    for (int i = 0; i < frames; ++i) {
        // The int16_t cast gives the signed value, peaking at 12000 of 32767, and the uint16_t
        // cast keeps its bit pattern for put16; the same sample goes to both channels.
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(12000.0 * std::sin(i * 0.05)));
        put16(sample), put16(sample);
    }
    return temp.write("tone.wav", wav);
}

// The 22 parameter values of a saved component state.
std::array<double, 22> valuesOf(const fs::path& stateFile) {
    const std::string state = contentOf(stateFile);
    int32_t nameLength = 0;
    // The state holds a 32-bit name length at byte 20, and the 22 doubles, 176 bytes, start 32
    // bytes plus that length into the file.
    std::memcpy(&nameLength, state.data() + 20, 4);
    std::array<double, 22> values{};
    std::memcpy(values.data(), state.data() + 32 + nameLength, sizeof values);
    return values;
}

// Saves a preset with all 22 parameters moved off their defaults, loads it in a new run, and
// compares the three written states value by value.
TEST(RenderPresets, SaveThenLoadRoundTripsEveryParameter) {
    TempFolder temp;
    const fs::path tone = writeTone(temp);
    const std::vector<std::string> settings = {"Input=3.5",           "Drive=6.5",        "Ratio=12",
                                               "Attack=2.5",          "Release=6.25",     "Left Bypass=on",
                                               "Peak Reduction=4.5",  "KR-2B Bypass=on",  "Order=KR-2B > KR-40",
                                               "Output=-2.5",         "Bypass=on",        "Auto Gain=off",
                                               "Left Model=KR-XT",    "KR-XT Ratio=Nuke", "KR-XT Drive=7.5",
                                               "KR-XT Attack=2",      "KR-XT Release=8",  "KR-XT Distortion=on",
                                               "KR-XT Saturation=on", "KR-XT Warmth=on",  "Mix=65",
                                               "KR-2B Mode=Limit"};
    std::vector<std::string> save = {"--in",        tone.string(),
                                     "--out",       (temp.path() / "a.wav").string(),
                                     "--state-out", (temp.path() / "defaults.state").string()};
    // A first run with no --set writes the defaults that every setting must differ from.
    ASSERT_EQ(render(save).exitCode, 0);
    // Index 5 is the path after --state-out, so the second run reuses the input and output but
    // writes saved.state.
    save[5] = (temp.path() / "saved.state").string();
    for (const std::string& setting : settings)
        save.insert(save.end(), {"--set", setting});
    save.insert(save.end(), {"--save-preset", "Round: Trip"});
    const testsupport::ProgramRun saved = render(save);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // The colon in the preset's name becomes a hyphen in its file name, and the file lands in
    // presets::presetsFolder().
    const fs::path preset = presets::presetsFolder() / "Round- Trip.lspreset";
    EXPECT_NE(saved.output.find("saved preset " + preset.string() + "\n"), std::string::npos) << saved.output;

    const testsupport::ProgramRun loaded =
        render({"--preset", preset.string(), "--in", tone.string(), "--out", (temp.path() / "b.wav").string(),
                "--state-out", (temp.path() / "loaded.state").string()});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("loaded preset " + preset.string() + "\n"), std::string::npos) << loaded.output;

    const auto defaults = valuesOf(temp.path() / "defaults.state");
    const auto expected = valuesOf(temp.path() / "saved.state");
    const auto restored = valuesOf(temp.path() / "loaded.state");
    for (size_t i = 0; i < expected.size(); ++i) {
        // Without this check a setting that did not take would pass the round trip trivially, its
        // value equal in all three states.
        EXPECT_NE(expected[i], defaults[i]) << "parameter " << i << " was not set away from its default";
        EXPECT_EQ(restored[i], expected[i]) << "parameter " << i;
    }
}

// Each broken preset, and a presets folder that is a file, must end the run with exit status 1 and
// the store's message after the tool's prefix.
TEST(RenderPresets, FailuresPrintTheStoresText) {
    TempFolder temp;
    // These two files carry the version 1 header and differ in their state field, which the store
    // rejects in two different ways; the version 2 header below is not accepted at all.
    const fs::path foreign = temp.write("foreign.lspreset", "Orvalline preset 1\nname=F\nstate=QUJD\n");
    const fs::path damaged = temp.write("damaged.lspreset", "Orvalline preset 1\nname=D\nstate=MVNTTAEAAAA=\n");
    const fs::path unreadable = temp.write("other.lspreset", "Orvalline preset 2\n");
    // A file where the presets folder belongs makes only the --save-preset case fail, with the
    // system's reason.
    temp.write("Orvalline/Presets", "a file where the folder belongs");
    std::filesystem::create_directories(temp.path() / "folder.lspreset");
    // One byte over 1 MiB.
    const fs::path huge = temp.write("huge.lspreset", std::string((1 << 20) + 1, 'x'));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // --list keeps a run from stopping at the command line's nothing to do, which would be exit
    // status 2, so exit status 1 comes from the preset alone.
    const Case cases[] = {
        {{"--list", "--preset", foreign.string()},
         "could not load the preset " + foreign.string() + ": it does not hold an Orvalline state."},
        {{"--list", "--preset", damaged.string()},
         "could not load the preset " + damaged.string() + ": its state is damaged."},
        {{"--list", "--preset", unreadable.string()},
         "could not load the preset " + unreadable.string() + ": not an Orvalline preset: other.lspreset"},
        {{"--list", "--preset", (temp.path() / "missing.lspreset").string()},
         "could not load the preset " + (temp.path() / "missing.lspreset").string() +
             ": there is no file missing.lspreset"},
        {{"--list", "--preset", (temp.path() / "folder.lspreset").string()},
         "could not load the preset " + (temp.path() / "folder.lspreset").string() +
             ": not a regular file: folder.lspreset"},
        {{"--list", "--preset", huge.string()},
         "could not load the preset " + huge.string() + ": the preset is larger than 1 MiB: huge.lspreset"},
        {{"--list", "--save-preset", "Lead"},
         "could not write " + (presets::presetsFolder() / "Lead.lspreset").string() + ": Not a directory"},
    };
    for (const Case& c : cases) {
        const testsupport::ProgramRun run = render(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("orvalline-render: " + c.message + "\n"), std::string::npos) << run.output;
    }
}

// Saves Near.lspreset into the presets folder, then starts a run in that folder with a bare file
// name: the preset is found there, its path is echoed as given, and Drive lists its saved +6.5 dB.
TEST(RenderPresets, ARelativePresetPathIsTheWorkingFoldersFile) {
    TempFolder temp;
    const fs::path tone = writeTone(temp);
    const testsupport::ProgramRun saved = render({"--in", tone.string(), "--out", (temp.path() / "a.wav").string(),
                                                  "--set", "Drive=6.5", "--save-preset", "Near"});
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // runProgram is called directly here to set the working folder, which render() cannot pass.
    const testsupport::ProgramRun loaded = testsupport::runProgram(
        {.arguments = {ORVALLINE_RENDER, "--bundle", ORVALLINE_BUNDLE_PATH, "--preset", "Near.lspreset", "--list"},
         .folder = presets::presetsFolder(),
         .errorsWithOutput = true});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("loaded preset Near.lspreset\n"), std::string::npos) << loaded.output;
    EXPECT_NE(loaded.output.find("\tDrive\t+6.5\tdB\n"), std::string::npos) << loaded.output;
}

}  // namespace
