#include "platform/Files.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FolderEvents.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;
using testsupport::complaintsFromChild;
using testsupport::contentOf;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;

namespace {

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Folders, LocalDataFolderFollowsXdgThenHomeThenPasswordDatabase) {
    passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::string passwordHome = user->pw_dir;
    const TempFolder temp;
    const std::string home = temp.path().string();

    struct Case {
        const char* dataHome;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/data/home", home.c_str(), "/data/home"},
        {"relative/data", home.c_str(), temp.path() / ".local/share"},
        {"", home.c_str(), temp.path() / ".local/share"},
        {nullptr, home.c_str(), temp.path() / ".local/share"},
        {nullptr, nullptr, fs::path(passwordHome) / ".local/share"},
        {nullptr, "not/absolute", fs::path(passwordHome) / ".local/share"},
        {nullptr, "/nonexistent/home", fs::path(passwordHome) / ".local/share"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment homeVariable("HOME", c.home);
        EXPECT_EQ(localAppDataFolder(), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
        EXPECT_EQ(makerDataFolder(), c.expected / "Moorbeckle" / "Shared");
    }
}

TEST(Folders, NoUsableHomeMeansNoDataFolderAndNothingWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
    const TempFolder temp;
    ::chmod(temp.path().c_str(), 0777);
    const fs::path probe = temp.path() / "probe";
    const std::string complaints = complaintsFromChild(
        [&] {
            // A user the password database does not know, with no usable HOME.
            ::unsetenv("XDG_DATA_HOME");
            ::setenv("HOME", "/nonexistent/home", 1);
            if (::setgid(4242421) != 0 || ::setuid(4242421) != 0) return std::string("could not change user");
            std::string found;
            if (!localAppDataFolder().empty()) found += "data folder " + localAppDataFolder().string() + ". ";
            if (!makerDataFolder().empty()) found += "maker folder " + makerDataFolder().string() + ". ";
            // Relative paths (what an empty folder joined to a name gives) are never written.
            std::string error;
            if (writeFileAtomically(fs::path("updates.json"), "{}")) found += "wrote a relative path. ";
            if (writeFileAtomically(fs::path("X.lspreset"), "x", error) || error != "could not write X.lspreset")
                found += "preset form: " + error + ". ";
            return found;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(complaints, "");
    EXPECT_FALSE(fs::exists("updates.json"));
    EXPECT_FALSE(fs::exists("X.lspreset"));
    EXPECT_FALSE(fs::exists(probe));
}

TEST(PresetWrite, CreatesMissingFoldersAndReplacesThroughAUniqueTemporary) {
    TempFolder temp;
    const fs::path target = temp.path() / "Orvalline" / "Presets" / "A.lspreset";
    std::string error;

    ASSERT_TRUE(writeFileAtomically(target, "first", error)) << error;
    EXPECT_EQ(contentOf(target), "first");

    FolderEvents created(target.parent_path(), IN_CREATE);
    ASSERT_TRUE(writeFileAtomically(target, "second, longer", error)) << error;
    EXPECT_EQ(contentOf(target), "second, longer");
    const std::vector<std::string> names = created.names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(A\.lspreset\.partial-[0-9]{1,10})"))) << names[0];
    EXPECT_EQ(entriesOf(target.parent_path()), std::vector<std::string>{"A.lspreset"});
    EXPECT_TRUE(error.empty());
}

TEST(PresetWrite, PlantedTemporariesAreNeitherFollowedNorRemoved) {
    TempFolder temp;
    const fs::path folder = temp.path() / "Presets";
    const fs::path victim = temp.write("victim.txt", "precious");
    fs::create_directories(folder / "Blocked.lspreset.partial");
    fs::create_symlink(victim, folder / "Sym.lspreset.partial");
    fs::create_symlink(victim, folder / "Sym.lspreset.partial-0");

    for (const char* name : {"Blocked.lspreset", "Sym.lspreset"}) {
        std::string error;
        EXPECT_TRUE(writeFileAtomically(folder / name, "preset", error)) << error;
        EXPECT_EQ(contentOf(folder / name), "preset");
    }
    EXPECT_EQ(contentOf(victim), "precious");
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{"Blocked.lspreset", "Blocked.lspreset.partial", "Sym.lspreset",
                                        "Sym.lspreset.partial", "Sym.lspreset.partial-0"}));
}

TEST(PresetWrite, FailuresNameTheFullPathAndRemoveTheTemporary) {
    TempFolder temp;
    const fs::path folder = temp.path() / "Presets";
    fs::create_directories(folder / "Busy.lspreset" / "inside");  // rename over a non-empty folder fails
    temp.write("File", "a file where a folder is needed");

    const std::pair<fs::path, std::string> targets[] = {
        {folder / "Busy.lspreset", "Is a directory"},
        {temp.path() / "File" / "X.lspreset", "Not a directory"},
    };
    for (const auto& [target, reason] : targets) {
        std::string error;
        EXPECT_FALSE(writeFileAtomically(target, "bytes", error));
        EXPECT_EQ(error, "could not write " + target.string() + ": " + reason);
    }
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"Busy.lspreset"}));
}

TEST(PresetWrite, AWriteCutShortByTheFileSizeLimitKeepsTheOldFile) {
    TempFolder temp;
    const fs::path target = temp.write("Presets/Keep.lspreset", "the old preset");
    const std::string larger(64 * 1024, 's');
    std::string error;
    const std::string complaints = complaintsFromChild(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
            if (writeFileAtomically(target, larger, error)) return std::string("the write succeeded");
            return error == "could not write " + target.string() + ": File too large" ? std::string()
                                                                                      : "error text: " + error;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(complaints, "");
    EXPECT_EQ(contentOf(target), "the old preset");
    EXPECT_EQ(entriesOf(target.parent_path()), std::vector<std::string>{"Keep.lspreset"});
}

TEST(PendingFile, PlacesItselfOnlyWhereNothingIsAndLeavesNoTemporary) {
    TempFolder temp;
    const fs::path folder = temp.path() / "Presets";
    const fs::path victim = temp.write("victim.txt", "precious");
    temp.write("Presets/Taken.lspreset", "another preset");
    fs::create_symlink(victim, folder / "Link.lspreset");
    fs::create_symlink(temp.path() / "nowhere", folder / "Dangling.lspreset");

    struct Case {
        const char* name;
        bool placed;
    };
    for (const Case c : {Case{"Free.lspreset", true}, Case{"Taken.lspreset", false}, Case{"Link.lspreset", false},
                         Case{"Dangling.lspreset", false}}) {
        PendingFile file(folder / c.name, ".partial-");
        ASSERT_TRUE(file.write("new"));
        EXPECT_EQ(file.placeIfAbsent(), c.placed) << c.name;
        EXPECT_EQ(file.taken(), !c.placed) << c.name;
        if (!c.placed) {
            EXPECT_EQ(file.failureText(), "could not write " + (folder / c.name).string() + ": File exists");
        }
    }
    EXPECT_EQ(contentOf(folder / "Free.lspreset"), "new");
    EXPECT_EQ(contentOf(folder / "Taken.lspreset"), "another preset");
    EXPECT_EQ(contentOf(victim), "precious");
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{"Dangling.lspreset", "Free.lspreset", "Link.lspreset", "Taken.lspreset"}));
}

TEST(PendingFile, AFailureOfTheCallersOwnWriterIsToldAndNothingIsPlaced) {
    TempFolder temp;
    const fs::path target = temp.write("out.wav", "the old render");
    {
        PendingFile file(target, ".partial-");
        ASSERT_GE(file.descriptor(), 0);
        ASSERT_EQ(::write(file.descriptor(), "new", 3), 3);
        file.noteFailure(ENOSPC);
        EXPECT_FALSE(file.replaceTarget());
        EXPECT_EQ(file.failureText(), "could not write " + target.string() + ": No space left on device");
    }
    EXPECT_EQ(contentOf(target), "the old render");
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"out.wav"});
}

TEST(DataWrite, UsesADecimalRandomTemporaryAndLeavesOnlyTheTarget) {
    TempFolder temp;
    const fs::path folder = temp.path() / "Moorbeckle" / "Shared";
    ASSERT_TRUE(writeFileAtomically(folder / "updates.json", "{}"));

    FolderEvents created(folder, IN_CREATE);
    ASSERT_TRUE(writeFileAtomically(folder / "updates.json", "{\"a\":1}"));
    EXPECT_EQ(contentOf(folder / "updates.json"), "{\"a\":1}");
    const std::vector<std::string> names = created.names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(updates\.json\.tmp-(0|[1-9][0-9]{0,9}))"))) << names[0];
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"updates.json"});
}

TEST(DataWrite, FailedRenameRemovesTheTemporary) {
    TempFolder temp;
    fs::create_directories(temp.path() / "updates.json" / "inside");
    EXPECT_FALSE(writeFileAtomically(temp.path() / "updates.json", "{}"));
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"updates.json"});
    EXPECT_TRUE(fs::is_directory(temp.path() / "updates.json" / "inside"));
}

TEST(DataWrite, ConcurrentWritersNeverExposeAMixture) {
    TempFolder temp;
    const fs::path target = temp.path() / "updates.json";
    const std::string first(20000, 'a');
    const std::string second(30000, 'b');
    ASSERT_TRUE(writeFileAtomically(target, first));

    std::atomic<bool> writersDone{false};
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& bytes) {
        for (int i = 0; i < 200; ++i)
            if (!writeFileAtomically(target, bytes)) ++failures;
    };
    std::thread a(writer, first), b(writer, second);
    std::thread reader([&] {
        while (!writersDone) {
            const std::optional<std::string> seen = readWholeFile(target);
            if (!seen || (*seen != first && *seen != second)) ++failures;
        }
    });
    a.join();
    b.join();
    writersDone = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"updates.json"});
}

TEST(ReadWholeFile, AcceptsUpToTheLimitAndNothingElse) {
    TempFolder temp;
    const std::string atLimit(kMaxReadBytes, 'x');
    temp.write("limit", atLimit);
    temp.write("over", std::string(kMaxReadBytes + 1, 'x'));
    temp.write("huge", std::string(4 * kMaxReadBytes, 'x'));
    temp.write("empty", "");
    fs::create_directories(temp.path() / "folder");

    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", temp.path() / "zero");

    EXPECT_EQ(readWholeFile(temp.path() / "limit"), atLimit);
    EXPECT_EQ(readWholeFile(temp.path() / "empty"), std::string());
    // In a child: a regression would block on the FIFO or read /dev/zero for ever.
    const std::string complaints = complaintsFromChild(
        [&] {
            std::string found;
            for (const char* refused : {"over", "huge", "folder", "missing", "fifo", "zero"})
                if (readWholeFile(temp.path() / refused)) found += std::string(refused) + " was read. ";
            return found;
        },
        std::chrono::seconds(2));
    EXPECT_EQ(complaints, "");
}

TEST(ReadSmallFile, TellsWhyNothingWasRead) {
    TempFolder temp;
    temp.write("small", "abc");
    temp.write("large", std::string(1000, 'x'));
    fs::create_directories(temp.path() / "folder");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", temp.path() / "zero");
    fs::create_symlink(temp.path() / "small", temp.path() / "link");

    struct Case {
        const char* name;
        ReadStatus status;
        std::string bytes;
    };
    const Case cases[] = {
        {"small", ReadStatus::read, "abc"},   {"link", ReadStatus::read, "abc"},
        {"large", ReadStatus::tooLarge, ""},  {"folder", ReadStatus::notAFile, ""},
        {"fifo", ReadStatus::notAFile, ""},   {"zero", ReadStatus::notAFile, ""},
        {"missing", ReadStatus::missing, ""}, {"small/below", ReadStatus::missing, ""},
    };
    const std::string complaints = complaintsFromChild(
        [&] {
            std::string found;
            for (const Case& c : cases) {
                const FileContent content = readSmallFile(temp.path() / c.name, 999);
                if (content.status != c.status || content.bytes != c.bytes) found += std::string(c.name) + ". ";
            }
            return found;
        },
        std::chrono::seconds(2));
    EXPECT_EQ(complaints, "");
}

TEST(RemoveFile, SucceedsOnceAndNamesTheFileWhenNothingWasRemoved) {
    TempFolder temp;
    const fs::path file = temp.write("sub/Old.lspreset", "x");
    fs::create_directories(temp.path() / "sub" / "Folder.lspreset");

    std::string error;
    EXPECT_TRUE(removeFile(file, error));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(removeFile(file, error));
    EXPECT_EQ(error, "could not delete Old.lspreset");
    EXPECT_FALSE(removeFile(temp.path() / "sub" / "Folder.lspreset", error));
    EXPECT_EQ(error, "could not delete Folder.lspreset");
    EXPECT_TRUE(fs::is_directory(temp.path() / "sub" / "Folder.lspreset"));
}

TEST(PathExists, SeesFilesAndFoldersAndTreatsUnknownAsAbsent) {
    TempFolder temp;
    const fs::path file = temp.write("file", "x");
    EXPECT_TRUE(pathExists(file));
    EXPECT_TRUE(pathExists(temp.path()));
    EXPECT_FALSE(pathExists(temp.path() / "missing"));
    EXPECT_FALSE(pathExists(file / "below-a-file"));
    EXPECT_FALSE(pathExists(fs::path(std::string(5000, 'n'))));  // too long to query
    // A link counts by itself, even when it leads nowhere.
    fs::create_symlink(temp.path() / "missing", temp.path() / "dangling");
    EXPECT_TRUE(pathExists(temp.path() / "dangling"));
}
