// The Windows form of the file helpers, run under Wine: wide paths, the shell's folders, the
// move that replaces, and the devices and folders that are never read.
#include "platform/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;
using testsupport::contentOf;
using testsupport::TempFolder;

namespace {

// Cyrillic, Latin with an accent, a space and a check mark: none of it fits a code page.
constexpr char kWideName[] = "\xD0\xB6\xC3\xA9 \xE2\x9C\x93";

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsFolders, TheDataLivesUnderTheShellsLocalApplicationDataFolder) {
    const TempFolder temp;
    wchar_t shell[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, 28 /* CSIDL_LOCAL_APPDATA */, nullptr, 0, shell)));
    EXPECT_EQ(localAppDataFolder(), fs::path(shell));
    EXPECT_EQ(localAppDataFolder(), temp.path());
    EXPECT_EQ(makerDataFolder(), temp.path() / "Moorbeckle" / "Shared");
}

TEST(WindowsText, Utf8AndUtf16MeetOnlyAtThePathBoundary) {
    const fs::path path = pathFromUtf8(kWideName);
    EXPECT_EQ(path.wstring(), L"\u0436\u00e9 \u2713");
    EXPECT_EQ(utf8Of(path), kWideName);
}

TEST(WindowsWrite, ReplacesThroughAUniqueTemporaryUnderAnyName) {
    const TempFolder temp;
    const fs::path folder = temp.path() / pathFromUtf8(kWideName) / "Presets";
    const fs::path target = folder / pathFromUtf8(std::string(kWideName) + ".lspreset");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(target, "first", error)) << error;
    ASSERT_TRUE(writeFileAtomically(target, "second, longer", error)) << error;
    EXPECT_EQ(contentOf(target), "second, longer");
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{std::string(kWideName) + ".lspreset"});

    ASSERT_TRUE(writeFileAtomically(folder / "updates.json", "{}"));
    EXPECT_EQ(readWholeFile(folder / "updates.json"), "{}");
    EXPECT_TRUE(error.empty());
}

TEST(WindowsWrite, FailuresNameTheFullPathInUtf8AndLeaveNoTemporary) {
    const TempFolder temp;
    const fs::path folder = temp.path() / pathFromUtf8(kWideName);
    fs::create_directories(folder / "Busy.lspreset" / "inside");  // a folder cannot be replaced
    const fs::path target = folder / "Busy.lspreset";
    std::string error;
    EXPECT_FALSE(writeFileAtomically(target, "bytes", error));
    const std::string start = "could not write " + utf8Of(target) + ": ";
    EXPECT_EQ(error.substr(0, start.size()), start);
    EXPECT_GT(error.size(), start.size()) << "the system's reason follows";
    EXPECT_FALSE(writeFileAtomically(target, "bytes"));
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"Busy.lspreset"});
}

TEST(WindowsWrite, APendingFilePlacesItselfOnlyWhereNothingIs) {
    const TempFolder temp;
    const fs::path folder = temp.path() / pathFromUtf8(kWideName);
    fs::create_directories(folder);
    temp.write(pathFromUtf8(kWideName) / "Taken.lspreset", "another preset");
    for (const auto& [name, placed] : {std::pair{"Free.lspreset", true}, std::pair{"Taken.lspreset", false}}) {
        PendingFile file(folder / name, ".partial-");
        ASSERT_TRUE(file.write("new"));
        EXPECT_EQ(file.placeIfAbsent(), placed) << name;
        EXPECT_EQ(file.taken(), !placed) << name;
    }
    EXPECT_EQ(contentOf(folder / "Free.lspreset"), "new");
    EXPECT_EQ(contentOf(folder / "Taken.lspreset"), "another preset");
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"Free.lspreset", "Taken.lspreset"}));
}

TEST(WindowsWrite, AFileHeldOpenByAnotherProgramFailsAtTheMoveAndKeepsItsContent) {
    const TempFolder temp;
    const fs::path target = temp.write("updates.json", "old");
    // Opened without sharing deletion, as many programs open what they read.
    const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(writeFileAtomically(target, "new"));
    ::CloseHandle(held);
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"updates.json"});
}

TEST(WindowsWrite, ConcurrentWritersNeverExposeAMixture) {
    const TempFolder temp;
    const fs::path target = temp.path() / "updates.json";
    const std::string first(20000, 'a');
    const std::string second(30000, 'b');
    ASSERT_TRUE(writeFileAtomically(target, first));

    std::atomic<bool> writersDone{false};
    std::atomic<int> mixtures{0};
    auto writer = [&](const std::string& bytes) {
        for (int i = 0; i < 100; ++i)
            writeFileAtomically(target, bytes);  // a move may lose against the other writer's
    };
    std::thread a(writer, first), b(writer, second);
    std::thread reader([&] {
        while (!writersDone) {
            const std::optional<std::string> seen = readWholeFile(target);
            if (seen && *seen != first && *seen != second) ++mixtures;
        }
    });
    a.join();
    b.join();
    writersDone = true;
    reader.join();
    EXPECT_EQ(mixtures, 0);
    EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"updates.json"});
}

TEST(WindowsRead, TellsWhyNothingWasRead) {
    const TempFolder temp;
    temp.write("small", "abc");
    temp.write("limit", std::string(kMaxReadBytes, 'x'));
    temp.write("over", std::string(kMaxReadBytes + 1, 'x'));
    fs::create_directories(temp.path() / "folder");

    struct Case {
        fs::path path;
        ReadStatus status;
    };
    const Case cases[] = {
        {temp.path() / "small", ReadStatus::read},      {temp.path() / "limit", ReadStatus::read},
        {temp.path() / "over", ReadStatus::tooLarge},   {temp.path() / "folder", ReadStatus::notAFile},
        {temp.path() / "missing", ReadStatus::missing}, {temp.path() / "missing" / "below", ReadStatus::missing},
        {"relative", ReadStatus::unreadable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readSmallFile(c.path, kMaxReadBytes).status, c.status) << utf8Of(c.path);
    // A device is never read, whatever folder its name appears in.
    for (const char* device : {"NUL", "CON", "COM1", "nul.lspreset"})
        EXPECT_NE(readSmallFile(temp.path() / device, kMaxReadBytes).status, ReadStatus::read) << device;
    EXPECT_EQ(readWholeFile(temp.path() / "small"), "abc");
    EXPECT_EQ(readWholeFile(temp.path() / "limit")->size(), kMaxReadBytes);
    EXPECT_FALSE(readWholeFile(temp.path() / "over"));
}

TEST(WindowsRemove, SucceedsOnceAndNeverOnFoldersOrReadOnlyFiles) {
    const TempFolder temp;
    const fs::path file = temp.write(pathFromUtf8(std::string(kWideName) + ".lspreset"), "x");
    const fs::path readOnly = temp.write("Kept.lspreset", "x");
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    fs::create_directories(temp.path() / "Folder.lspreset");

    std::string error;
    EXPECT_TRUE(removeFile(file, error));
    EXPECT_FALSE(pathExists(file));
    EXPECT_FALSE(removeFile(file, error));
    EXPECT_EQ(error, "could not delete " + std::string(kWideName) + ".lspreset");
    EXPECT_FALSE(removeFile(readOnly, error));
    EXPECT_EQ(error, "could not delete Kept.lspreset");
    EXPECT_FALSE(removeFile(temp.path() / "Folder.lspreset", error));
    EXPECT_TRUE(pathExists(temp.path() / "Folder.lspreset"));
    ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsStamp, ChangesWithEveryReplacementAndSkipsWhatIsNotAFile) {
    const TempFolder temp;
    const fs::path target = temp.path() / "A.lspreset";
    ASSERT_TRUE(writeFileAtomically(target, "same"));
    const std::optional<FileStamp> first = regularFileStamp(target);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 4u);
    EXPECT_EQ(regularFileStamp(target), first);
    // Same size, same second: only the file's identity tells the new one apart.
    ASSERT_TRUE(writeFileAtomically(target, "same"));
    EXPECT_NE(regularFileStamp(target), first);

    fs::create_directories(temp.path() / "folder");
    EXPECT_FALSE(regularFileStamp(temp.path() / "folder"));
    EXPECT_FALSE(regularFileStamp(temp.path() / "missing"));
    EXPECT_FALSE(regularFileStamp(temp.path() / "NUL"));
}

}  // namespace
