/*
 * Tests the preset store: how a preset name becomes a portable file name, strict Base64, reading
 * the versioned three-line format and its refusals, writing with folder creation and error text,
 * choosing save paths that never overwrite a different preset, the edit tolerance, and listing.
 * Most tests create a TempFolder first, and presetsFolder() then resolves to Orvalline/Presets
 * inside it, as the first write test checks. The small helpers below build preset text and compare
 * results. On POSIX, two further tests use fork and pipes to race two savers, and inotify to see
 * which files a listing opens.
 */
#include "presets/PresetStore.h"
#include "platform/Files.h"
#include "presets/Base64.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include "tests/support/FolderEvents.h"

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace presets;
using testsupport::contentOf;
using testsupport::TempFolder;

namespace {

// Copies each char of the text into a byte, so expectations can be compared with
// PresetRecord::state and passed as state to encodeBase64 and writePresetFile.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Builds a version-1 file with LF line ends and a final LF, inserting name and state verbatim so
// tests can plant odd or broken values.
std::string presetText(std::string_view name, std::string_view stateBase64) {
    return "Orvalline preset 1\nname=" + std::string(name) + "\nstate=" + std::string(stateBase64) + "\n";
}

// Keeps the listing's order, so comparing the result also checks how listPresets sorts.
std::vector<std::string> namesOf(const std::vector<PresetRecord>& records) {
    std::vector<std::string> names;
    for (const PresetRecord& record : records)
        names.push_back(record.name);
    return names;
}

}  // namespace

TEST(PresetFileName, MapsNamesToPortableFileNames) {
    const std::string hundredLetters(100, 'x');
    // Cutting at 80 bytes would split the two-byte é; the expectation shows the whole sequence is
    // dropped, leaving 79 bytes.
    const std::string eAcuteAcross80 = std::string(79, 'a') + "\xC3\xA9" + "tail";      // é at bytes 80 and 81
    // The four-byte sequence spans the 80-byte limit, so all of it goes and 78 bytes remain.
    const std::string emojiAcross80 = std::string(78, 'a') + "\xF0\x9F\x8E\xB5" + "b";  // 4-byte sequence at 79..82
    // Every byte is a UTF-8 continuation byte with no lead byte, so nothing usable remains and the
    // default stem given as the third argument is used.
    const std::string malformed(100, '\x80');
    struct Case {
        std::string name;
        std::string fileName;
    };
    // Characters Windows forbids and control characters become '-'; device names (CON, AUX, NUL,
    // PRN, COM1 to 9, LPT1 to 9) get a trailing '-' in any case and even with an extension, while
    // COM0, CONSOLE and LPT10 stay as they are; leading and trailing spaces and dots are trimmed.
    const Case cases[] = {
        {"My: Preset?", "My- Preset-.lspreset"},
        {"a/b\\c*d\"e<f>g|h", "a-b-c-d-e-f-g-h.lspreset"},
        {"tab\there\x01", "tab-here-.lspreset"},
        {"con", "con-.lspreset"},
        {"Aux.txt", "Aux.txt-.lspreset"},
        {"LPT9", "LPT9-.lspreset"},
        {"COM1.x", "COM1.x-.lspreset"},
        {"nul", "nul-.lspreset"},
        {"prn.a.b", "prn.a.b-.lspreset"},
        {"COM0", "COM0.lspreset"},
        {"CONSOLE", "CONSOLE.lspreset"},
        {"LPT10", "LPT10.lspreset"},
        {hundredLetters, std::string(80, 'x') + ".lspreset"},
        {eAcuteAcross80, std::string(79, 'a') + ".lspreset"},
        {emojiAcross80, std::string(78, 'a') + ".lspreset"},
        {malformed, "Preset.lspreset"},
        {" . ", "Preset.lspreset"},
        {"", "Preset.lspreset"},
        {"  ..Lead Vocal.. ", "Lead Vocal.lspreset"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9.lspreset"},
    };
    // The expected path goes through platform::pathFromUtf8 so the non-ASCII cases compare as
    // paths on each platform.
    for (const Case& c : cases)
        EXPECT_EQ(presetPathForName("/presets", c.name, "Preset"),
                  fs::path("/presets") / platform::pathFromUtf8(c.fileName))
            << c.name;
}

TEST(Base64, DecodesOnlyStrictStandardText) {
    // Empty text decodes to no bytes; "+/+/" checks the standard alphabet's 62 and 63: bits 111110
    // 111111 111110 111111 regroup to FB FF BF.
    const std::pair<const char*, const char*> accepted[] = {
        {"", ""}, {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QQ==", "A"}, {"QUJDRA==", "ABCD"}, {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& [text, bytes] : accepted)
        EXPECT_EQ(decodeBase64Strict(text), bytesOf(bytes)) << text;

    // Refused: lengths that are not a multiple of 4, more than two '=', padding before data or
    // followed by data, any whitespace or line feed, the URL-safe '-' and '_', and bytes above
    // ASCII.
    for (const char* refused : {"QUJ", "Q", "QUJD=", "Q===", "====", "QU=D", "Q=JD", "QQ==QUJD", "QUJD\n", " QUJD",
                                "QU JD", "QUJ-", "QUJ_", "QUJ\xC3"})
        EXPECT_FALSE(decodeBase64Strict(refused).has_value()) << refused;
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    std::vector<std::uint8_t> bytes;
    // Lengths 0 to 259; each appended byte is 255 - 7i wrapped to 8 bits, and since 7 is odd the
    // first 256 cover every byte value once (i = 37 gives -4, which wraps to 252).
    for (int i = 0; i < 260; ++i) {
        // Encoding before the push means the empty vector is the first case.
        const std::string text = encodeBase64(bytes);
        // Output is always whole padded groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8
        // characters.
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(decodeBase64Strict(text), bytes) << i;
        bytes.push_back(static_cast<std::uint8_t>(255 - i * 7));
    }
    EXPECT_EQ(encodeBase64(bytesOf("ABC")), "QUJD");
    EXPECT_EQ(encodeBase64(bytesOf("AB")), "QUI=");
}

TEST(PresetFileRead, ReadsTheThreeLineFormatAndItsVariants) {
    TempFolder temp;
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        std::string state;
    };
    // CR LF ends and a missing final LF are accepted; a missing or empty name falls back to the
    // file's stem "file"; a repeated key takes its last value; the value starts after the first
    // '='; keys are case-sensitive, so Name= and STATE= are ignored like blank lines and lines
    // without '='.
    const Case cases[] = {
        {"plain", presetText("Warm Bus", "QUJD"), "Warm Bus", "ABC"},
        {"CR LF", "Orvalline preset 1\r\nname=Warm Bus\r\nstate=QUJD\r\n", "Warm Bus", "ABC"},
        {"no final line feed", "Orvalline preset 1\nname=Warm Bus\nstate=QUJD", "Warm Bus", "ABC"},
        {"no name line", "Orvalline preset 1\nstate=QUJD\n", "file", "ABC"},
        {"empty name", presetText("", "QUJD"), "file", "ABC"},
        {"two states, second wins", presetText("A", "QUJD") + "state=QQ==\n", "A", "A"},
        {"two names, last wins", presetText("A", "QUJD") + "name=B\n", "B", "ABC"},
        {"value holds =", presetText("a=b", "QUJD"), "a=b", "ABC"},
        {"other and odd lines ignored", "Orvalline preset 1\n\nnoequals\nName=X\nSTATE=\nx=y\nstate=QUJD\n", "file",
         "ABC"},
    };
    for (const Case& c : cases) {
        // Every case uses one file name, which is why the fallback name is always "file".
        const fs::path path = temp.write("file.lspreset", c.text);
        std::string error;
        const std::optional<PresetRecord> record = readPresetFile(path, error);
        ASSERT_TRUE(record.has_value()) << c.what << ": " << error;
        EXPECT_EQ(record->name, c.name) << c.what;
        EXPECT_EQ(record->state, bytesOf(c.state)) << c.what;
        EXPECT_EQ(record->path, path);
    }
}

TEST(PresetFileRead, RefusesFilesWithTheReasonAndFileName) {
    TempFolder temp;
    const std::string notPreset = "not an Orvalline preset: file.lspreset";
    const std::string noState = "the preset has no readable state: file.lspreset";
    // The first line must be exactly "Orvalline preset 1", so an empty file, version 2, a UTF-8
    // byte order mark or other letter case are not presets; a missing, empty, malformed or
    // space-padded state is refused, and since the last state line wins, a bad later one refuses
    // the file despite a good one before it.
    const std::pair<std::string, std::string> cases[] = {
        {"", notPreset},
        {"Orvalline preset 2\nname=A\nstate=QUJD\n", notPreset},
        {"\xEF\xBB\xBFOrvalline preset 1\nname=A\nstate=QUJD\n", notPreset},
        {"orvalline preset 1\nname=A\nstate=QUJD\n", notPreset},
        {"Orvalline preset 1\nname=A\n", noState},
        {presetText("A", ""), noState},
        {presetText("A", "QUJ"), noState},
        {presetText("A", "QUJD "), noState},
        {presetText("A", "QUJD") + "state=%%%%\n", noState},
    };
    for (const auto& [text, expected] : cases) {
        std::string error;
        EXPECT_FALSE(readPresetFile(temp.write("file.lspreset", text), error).has_value()) << text;
        EXPECT_EQ(error, expected) << text;
    }
    std::string error;
    // For a missing file the message holds just the file name, not the folder.
    EXPECT_FALSE(readPresetFile(temp.path() / "missing.lspreset", error).has_value());
    EXPECT_EQ(error, "there is no file missing.lspreset");
}

TEST(PresetFileRead, LoadingAlsoNeedsTheStateChunkMagic) {
    TempFolder temp;
    // readPresetForLoading also needs the decoded state to begin with the chunk's four magic
    // bytes; a state holding only the magic passes, a longer one with the magic passes, reversed
    // bytes or three bytes fail with a message that has no file name, and bad Base64 keeps
    // readPresetFile's message.
    const std::pair<const char*, const char*> cases[] = {
        {"MVNTTA==", nullptr},  // 31 53 53 4C: the chunk's own byte order
        {"MVNTTAEAAAA=", nullptr},
        {"TFNTMQ==", "it does not hold an Orvalline state."},  // "LSS1" in the wrong byte order
        {"MVNT", "it does not hold an Orvalline state."},      // too short to hold the magic
        {"QUJ", "the preset has no readable state: file.lspreset"},
    };
    for (const auto& [state, refusal] : cases) {
        std::string error;
        const auto record = readPresetForLoading(temp.write("file.lspreset", presetText("P", state)), error);
        // A record must come back exactly when no refusal is expected.
        EXPECT_EQ(record.has_value(), refusal == nullptr) << state;
        if (refusal) {
            EXPECT_EQ(error, refusal);
        }
    }
}

TEST(PresetFileWrite, WritesExactBytesAndCreatesTheFolders) {
    TempFolder temp;
    const fs::path folder = presetsFolder();
    EXPECT_EQ(folder, temp.path() / "Orvalline" / "Presets");

    std::string error;
    // The folders do not exist yet; writePresetFile creates them, returns the path it chose, maps
    // the name to a file name, and keeps the unchanged name on the name line.
    const auto written = writePresetFile(folder, "My: Preset?", bytesOf("ABC"), error);
    ASSERT_TRUE(written.has_value()) << error;
    EXPECT_EQ(*written, folder / "My- Preset-.lspreset");
    EXPECT_EQ(contentOf(*written), "Orvalline preset 1\nname=My: Preset?\nstate=QUJD\n");

    // Line breaks in a name cannot break the format; the file stays readable with the name.
    const auto broken = writePresetFile(folder, "two\r\nlines", bytesOf("AB"), error);
    ASSERT_TRUE(broken.has_value());
    // CR and LF each become a space, so "two\r\nlines" is written as "two  lines".
    EXPECT_EQ(contentOf(*broken), "Orvalline preset 1\nname=two  lines\nstate=QUI=\n");

    // The name maps to no usable stem, so the file falls back to Preset.lspreset while the name
    // line keeps " . ".
    const auto dots = writePresetFile(folder, " . ", bytesOf("A"), error);
    ASSERT_TRUE(dots.has_value());
    EXPECT_EQ(*dots, folder / "Preset.lspreset");
    EXPECT_EQ(readPresetFile(*dots, error)->name, " . ");
}

TEST(PresetFileWrite, FailureNamesThePathAndLeavesNoTemporary) {
    TempFolder temp;
    // A regular file where the Presets folder belongs makes folder creation fail.
    temp.write("Orvalline/Presets", "a file where the folder belongs");
    std::string error;
    EXPECT_FALSE(writePresetFile(presetsFolder(), "Lead", bytesOf("ABC"), error).has_value());
    // The message starts with the full UTF-8 path; on POSIX the system's text follows, while on
    // Windows only some reason is required.
    const std::string start = "could not write " + platform::utf8Of(presetsFolder() / "Lead.lspreset") + ": ";
#ifdef _WIN32
    EXPECT_EQ(error.substr(0, start.size()), start);
    EXPECT_GT(error.size(), start.size()) << "the system's reason follows";
#else
    EXPECT_EQ(error, start + "Not a directory");
#endif
    // The blocking file keeps its content after the failed save.
    EXPECT_EQ(contentOf(temp.path() / "Orvalline" / "Presets"), "a file where the folder belongs");
}

TEST(PresetSavePath, NumbersVariantsAndReusesTheFileOfTheSameName) {
    TempFolder temp;
    const fs::path folder = presetsFolder();
    // Mix.lspreset already holds a different preset, so saving "Mix" must move on to the first
    // numbered variant.
    temp.write("Orvalline/Presets/Mix.lspreset", presetText("Mix 2", "QUJD"));

    std::string error;
    EXPECT_EQ(uniquePresetPath(folder, "Mix"), folder / "Mix-1.lspreset");
    ASSERT_EQ(writePresetFile(folder, "Mix", bytesOf("ABC"), error), folder / "Mix-1.lspreset");
    // Saved again, the preset named Mix is found by its name line and replaced.
    ASSERT_EQ(writePresetFile(folder, "Mix", bytesOf("A"), error), folder / "Mix-1.lspreset");
    EXPECT_EQ(readPresetFile(folder / "Mix-1.lspreset", error)->state, bytesOf("A"));
    // Only the name's own stem and its numbered variants are examined, so "Mix 2" gets its free
    // stem even though Mix.lspreset holds a preset of that name.
    EXPECT_EQ(uniquePresetPath(folder, "Mix 2"), folder / "Mix 2.lspreset");

    // Unreadable files and folders are skipped; the name comparison is exact.
    temp.write("Orvalline/Presets/Pad.lspreset", "garbage");
    fs::create_directories(folder / "Pad-1.lspreset");
    temp.write("Orvalline/Presets/Pad-2.lspreset", presetText("pad", "QUJD"));
    // An unreadable file, a folder and a preset whose name differs only in case each count as
    // taken, so Pad-3 is the first free name.
    EXPECT_EQ(uniquePresetPath(folder, "Pad"), folder / "Pad-3.lspreset");
#ifdef _WIN32
    // Windows file names ignore case: pad.lspreset is the unreadable Pad.lspreset, and the preset
    // named pad is found in Pad-2.lspreset.
    EXPECT_EQ(uniquePresetPath(folder, "pad"), folder / "pad-2.lspreset");
#else
    // On POSIX no pad.lspreset exists, so the stem itself is free.
    EXPECT_EQ(uniquePresetPath(folder, "pad"), folder / "pad.lspreset");
#endif
}

TEST(PresetSavePath, RefusesWhenTheStemAndEveryNumberedVariantHoldOtherPresets) {
    TempFolder temp;
    const fs::path folder = presetsFolder();
    // The stem and all 999 numbered files each hold a preset whose name differs from "Full".
    temp.write("Orvalline/Presets/Full.lspreset", presetText("Full:", "QUJD"));
    for (int n = 1; n <= 999; ++n)
        temp.write("Orvalline/Presets/Full-" + std::to_string(n) + ".lspreset",
                   presetText("Full/" + std::to_string(n), "QUJD"));

    // Numbering stops at 999, so with 1000 candidates taken there is no path.
    EXPECT_EQ(uniquePresetPath(folder, "Full"), std::nullopt);
    std::string error;
    EXPECT_EQ(writePresetFile(folder, "Full", bytesOf("new"), error), std::nullopt);
    EXPECT_EQ(error, "every file name for this preset is taken, Full.lspreset and Full-1 to Full-999.lspreset");
    EXPECT_EQ(readPresetFile(folder / "Full.lspreset", error)->name, "Full:") << "the base file keeps its preset";
    // 1000 entries are the planted files alone, so the refused save created nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1000) << "nothing left behind";

    // A preset that already holds one of the names is still saved over its own file.
    ASSERT_EQ(writePresetFile(folder, "Full/500", bytesOf("new"), error), folder / "Full-500.lspreset") << error;
    EXPECT_EQ(readPresetFile(folder / "Full-500.lspreset", error)->state, bytesOf("new"));
}

#ifndef _WIN32
// Two processes save presets whose names map to one file stem at the same moment, round after
// round: each must end up in a file of its own.
TEST(PresetSavePath, TwoProcessesClaimingOneStemNeverLoseAPreset) {
    TempFolder temp;
    constexpr int kRounds = 100;
    // ready carries bytes from the child to the parent, go from the parent to the child; after
    // fork both processes hold all four ends.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Each round the child says it is ready and the parent lets both save at once; the child's
    // next "ready" tells that its save is done.
    auto save = [](int round, const char* separator) {
        // A new subfolder each round means each round starts empty and both savers also race to
        // create the folder.
        const fs::path folder = presetsFolder() / std::to_string(round);
        std::string error;
        // "x/y" and "x:y" both map to the stem x-y, so both processes claim x-y.lspreset.
        return writePresetFile(folder, std::string("x") + separator + "y", bytesOf("ABC"), error).has_value();
    };
    if (child == 0) {
        int failures = 0;
        for (int round = 0; round < kRounds; ++round) {
            char byte = 0;
            // A broken pipe exits with 2, apart from the 1 for failed saves; _exit ends the forked
            // copy without running the test framework's exit handlers or destructors.
            if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(2);
            if (!save(round, "/")) ++failures;
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    int lost = 0;
    int failures = 0;
    char byte = 0;
    // The child's first "ready" comes before the loop; later ones are read at the end of each
    // round.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    for (int round = 0; round < kRounds; ++round) {
        // One byte releases the child to save the same round as the parent.
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        if (!save(round, ":")) ++failures;
        // Both saves of the round are done once the child is ready for the next one.
        if (round + 1 < kRounds) {
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        } else {
            int status = 0;
            // In the last round there is no further "ready", so waiting for the child's exit shows
            // its save is done.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's saves failed";
        }
        std::vector<std::string> names;
        const fs::path folder = presetsFolder() / std::to_string(round);
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string error;
            if (const auto record = readPresetFile(entry.path(), error)) names.push_back(record->name);
        }
        std::sort(names.begin(), names.end());
        // The round loses a preset unless both names are found, each once, after sorting.
        if (names != std::vector<std::string>{"x/y", "x:y"}) ++lost;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(lost, 0) << "rounds out of " << kRounds << " that lost a preset";
}
#endif

TEST(PresetEdits, ToleranceIsAMillionthOfTheValueOrOfOne) {
    struct Case {
        double baseline;
        double value;
        bool moved;
    };
    // The threshold is one millionth of the larger of |baseline| and 1: about 0.001 around 1000,
    // 0.000001 around 0.25 or 0, so 0.250002 has moved and 0.2500009 has not.
    const Case cases[] = {
        {1000, 1000.001, false},  {1000, 1000.0011, true}, {-1000, -1000.0011, true}, {0.25, 0.250002, true},
        {0.25, 0.2500009, false}, {0, 0.0000009, false},   {0, 0.0000011, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(movedFromPresetValue(c.value, c.baseline), c.moved) << c.baseline << " -> " << c.value;
}

TEST(PresetListing, SortsByBytesAndSkipsWhatIsNotAPreset) {
    TempFolder temp;
    // With no folder the listing is empty instead of failing.
    EXPECT_TRUE(listPresets().empty());  // the folder does not exist yet

    // Only top-level files ending exactly in lowercase .lspreset that read as version 1 with a
    // state are listed; a nameless file is listed under its stem and presets with the same name
    // all stay.
    const std::pair<const char*, std::string> files[] = {
        {"b.lspreset", presetText("beta", "QUJD")},
        {"capital.lspreset", presetText("Beta", "QUJD")},
        {"u.lspreset", presetText("\xC3\x9C"
                                  "ber",
                                  "QUJD")},
        {"nameless.lspreset", "Orvalline preset 1\nstate=QUJD\n"},
        {"dup.lspreset", presetText("beta", "QQ==")},
        {"v2.lspreset", "Orvalline preset 2\nname=Future\nstate=QUJD\n"},
        {"nostate.lspreset", "Orvalline preset 1\nname=Broken\n"},
        {"upper.LSPRESET", presetText("Upper", "QUJD")},
        {"other.txt", presetText("Text", "QUJD")},
        {"sub/deep.lspreset", presetText("Deep", "QUJD")},
    };
    for (const auto& [file, text] : files)
        temp.write(fs::path("Orvalline/Presets") / file, text);
    // A folder with the preset extension is skipped like any other non-file.
    fs::create_directories(presetsFolder() / "folder.lspreset");

    const std::vector<PresetRecord> records = listPresets();
    // Sorting is by bytes: 'B' (0x42) before 'b' (0x62), and the lead byte 0xC3 of Ü after all
    // ASCII.
    EXPECT_EQ(namesOf(records), (std::vector<std::string>{"Beta", "beta", "beta", "nameless",
                                                          "\xC3\x9C"
                                                          "ber"}));
    for (const PresetRecord& record : records)
        EXPECT_FALSE(record.state.empty());
}

#ifndef _WIN32
// Which files a listing opens is watched through inotify; the stamps that decide it are tested on
// Windows with the file helpers.
TEST(PresetListing, ReadsAgainOnlyTheFilesThatChanged) {
    TempFolder temp;
    temp.write("Orvalline/Presets/A.lspreset", presetText("A", "QUJD"));
    temp.write("Orvalline/Presets/B.lspreset", presetText("B", "QUJD"));
    temp.write("Orvalline/Presets/Junk.lspreset", "not a preset");
    // The first listing reads every file, the unreadable Junk included.
    ASSERT_EQ(namesOf(listPresets()), (std::vector<std::string>{"A", "B"}));

    {
        // FolderEvents records each file opened in the folder while the object lives.
        const FolderEvents openings(presetsFolder(), IN_OPEN);
        EXPECT_EQ(namesOf(listPresets()), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(openings.names(), std::vector<std::string>{}) << "nothing changed, nothing is read";
    }
    {
        // Another instance saves (a new file by rename), a user edits in place, a file goes away.
        std::string error;
        ASSERT_TRUE(writePresetFile(presetsFolder(), "A", bytesOf("new"), error)) << error;
        std::ofstream(presetsFolder() / "Junk.lspreset") << presetText("Fixed", "QUJD");
        fs::remove(presetsFolder() / "B.lspreset");
        const FolderEvents openings(presetsFolder(), IN_OPEN);
        const std::vector<PresetRecord> records = listPresets();
        EXPECT_EQ(namesOf(records), (std::vector<std::string>{"A", "Fixed"}));
        EXPECT_EQ(records[0].state, bytesOf("new"));
        // Only the replaced A and the edited Junk are opened again; the removed B is just dropped.
        EXPECT_EQ(openings.names(), (std::vector<std::string>{"A.lspreset", "Junk.lspreset"}));
    }
}

#endif

TEST(PresetListing, WithoutAFolderThereIsNothingToListOrSave) {
    std::string error;
    // An empty folder path means no home folder; the save is refused with that reason.
    EXPECT_FALSE(writePresetFile({}, "Lead", bytesOf("ABC"), error));
    EXPECT_EQ(error, "there is no folder for presets, because the user has no home folder");
    // Nothing is written relative to the working directory instead.
    EXPECT_FALSE(fs::exists("Lead.lspreset"));
}

TEST(PresetListing, IsEmptyWhenThePresetsFolderIsAFile) {
    TempFolder temp;
    // A regular file stands where the Presets folder belongs, so there is nothing to list.
    temp.write("Orvalline/Presets", presetText("A", "QUJD"));
    EXPECT_TRUE(listPresets().empty());
}
