// Objects a hostile preset pack or a broken machine leaves where the presets and the update
// check keep their files. Each case runs in a child process with a deadline, so that a call that
// blocks fails its case instead of hanging the suite.
#include "platform/Files.h"
#include "presets/PresetStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "updates/UpdateCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::complaintsFromChild;
using testsupport::contentOf;
using testsupport::millisecondsSince;
using testsupport::TempFolder;

namespace {

const std::vector<std::uint8_t> kState{0x31, 0x53, 0x53, 0x4C, 1, 0, 0, 0};
constexpr char kPreset[] = "Orvalline preset 1\nname=Kept\nstate=MVNTTAEAAAA=\n";

// The folders of one user, with a file elsewhere that nothing may touch.
struct Folders {
    const TempFolder& temp;
    fs::path presets() const { return presets::presetsFolder(); }
    fs::path data() const { return platform::makerDataFolder(); }
    fs::path victim() const { return temp.path() / "victim.txt"; }
};

// What one case saw, gathered in the child.
class Findings {
public:
    // Runs call and notes it when it took more than a second.
    template <typename Call>
    auto timed(const std::string& what, Call&& call) {
        const auto started = std::chrono::steady_clock::now();
        struct Note {
            Findings& findings;
            std::string what;
            std::chrono::steady_clock::time_point started;
            ~Note() {
                if (millisecondsSince(started) > 1000) findings.add(what + " took over a second");
            }
        } note{*this, what, started};
        return call();
    }
    void expect(bool holds, const std::string& what) {
        if (!holds) add(what);
    }
    void add(const std::string& what) { text_ += what + ". "; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const presets::PresetRecord& record : presets::listPresets())
        names.push_back(record.name);
    return names;
}

// Loading the file must fail with exactly this text.
void expectLoadRefused(Findings& findings, const fs::path& file, const std::string& text) {
    std::string error;
    const bool loaded = findings.timed("loading " + file.filename().string(),
                                       [&] { return presets::readPresetForLoading(file, error).has_value(); });
    findings.expect(!loaded && error == text, "loading " + file.filename().string() + " said \"" + error + "\"");
}

// Saving a preset of this name must land in file, readable with that name.
void expectSavedTo(Findings& findings, const std::string& name, const fs::path& file) {
    std::string error;
    const auto saved = findings.timed(
        "saving " + name, [&] { return presets::writePresetFile(file.parent_path(), name, kState, error); });
    findings.expect(saved == file, "saving " + name + " wrote " + (saved ? saved->string() : error));
    const auto reread = presets::readPresetFile(file, error);
    findings.expect(reread && reread->name == name, "the saved " + name + " does not read back");
}

// Runs the update check once with a scripted feed; the number of requests it made.
int updateCheckRequests(Findings& findings, const Folders& folders, bool* enabled = nullptr) {
    int requests = 0;
    updates::UpdateCheckConfig config{"orvalline", "0.12.4", folders.data(), "https://feed.test/updates.json", {},
                                      {},          {}};
    config.clock = [] { return int64_t{100000}; };
    config.fetch = [&](const std::string&, const platform::StopSignal*) {
        ++requests;
        return platform::HttpResult{200, R"({"orvalline":{"version":"0.13.0","page":"/o"}})"};
    };
    findings.timed("the update check", [&] {
        updates::UpdateCheck check(config);
        check.checkIfDue();
        check.refresh();
        if (enabled != nullptr) *enabled = check.isEnabled();
        return 0;
    });
    return requests;
}

bool isFifo(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

struct Case {
    const char* name;
    std::function<void(const Folders&)> plant;
    std::function<void(const Folders&, Findings&)> check;
};

const Case kCases[] = {
    {"links at the temporary names",
     [](const Folders& f) {
         fs::create_symlink(f.victim(), f.presets() / "Sym.lspreset.partial");
         fs::create_symlink(f.victim(), f.presets() / "Sym.lspreset.partial-0");
         fs::create_symlink(f.victim(), f.data() / "updates.json.tmp-0");
     },
     [](const Folders& f, Findings& findings) {
         expectSavedTo(findings, "Sym", f.presets() / "Sym.lspreset");
         findings.expect(updateCheckRequests(findings, f) == 1, "no request");
         findings.expect(fs::is_symlink(f.presets() / "Sym.lspreset.partial"), "a planted link went away");
     }},
    {"a FIFO at a preset", [](const Folders& f) { ::mkfifo((f.presets() / "Trap.lspreset").c_str(), 0600); },
     [](const Folders& f, Findings& findings) {
         findings.expect(findings.timed("listing", listedNames) == std::vector<std::string>{"Kept"}, "listing");
         expectLoadRefused(findings, f.presets() / "Trap.lspreset", "not a regular file: Trap.lspreset");
         expectSavedTo(findings, "Trap", f.presets() / "Trap-1.lspreset");
         findings.expect(isFifo(f.presets() / "Trap.lspreset"), "the FIFO went away");
     }},
    {"a FIFO at the cache", [](const Folders& f) { ::mkfifo((f.data() / "updates.json").c_str(), 0600); },
     [](const Folders& f, Findings& findings) {
         // An unreadable cache makes a check due; the new cache replaces the FIFO.
         findings.expect(updateCheckRequests(findings, f) == 1, "no request");
         findings.expect(platform::readWholeFile(f.data() / "updates.json").has_value(), "no cache written");
     }},
    {"links to /dev/zero",
     [](const Folders& f) {
         fs::create_symlink("/dev/zero", f.presets() / "Zero.lspreset");
         fs::create_symlink("/dev/zero", f.data() / "updates.json");
     },
     [](const Folders& f, Findings& findings) {
         findings.expect(findings.timed("listing", listedNames) == std::vector<std::string>{"Kept"}, "listing");
         expectLoadRefused(findings, f.presets() / "Zero.lspreset", "not a regular file: Zero.lspreset");
         expectSavedTo(findings, "Zero", f.presets() / "Zero-1.lspreset");
         findings.expect(updateCheckRequests(findings, f) == 1, "no request");
     }},
    {"a 2 MB preset",
     [](const Folders& f) {
         const std::string padding(2 * 1024 * 1024, '#');
         std::ofstream(f.presets() / "Big.lspreset") << "Orvalline preset 1\nname=Big\nstate=MVNTTAEAAAA=\n" << padding;
     },
     [](const Folders& f, Findings& findings) {
         findings.expect(findings.timed("listing", listedNames) == std::vector<std::string>{"Kept"}, "listing");
         expectLoadRefused(findings, f.presets() / "Big.lspreset", "the preset is larger than 1 MiB: Big.lspreset");
         expectSavedTo(findings, "Big", f.presets() / "Big-1.lspreset");
         findings.expect(fs::file_size(f.presets() / "Big.lspreset") > 2 * 1024 * 1024, "the big file changed");
     }},
    {"a folder at a preset's name",
     [](const Folders& f) { fs::create_directories(f.presets() / "Dir.lspreset" / "inside"); },
     [](const Folders& f, Findings& findings) {
         findings.expect(findings.timed("listing", listedNames) == std::vector<std::string>{"Kept"}, "listing");
         expectLoadRefused(findings, f.presets() / "Dir.lspreset", "not a regular file: Dir.lspreset");
         expectSavedTo(findings, "Dir", f.presets() / "Dir-1.lspreset");
         std::string error;
         findings.expect(!platform::removeFile(f.presets() / "Dir.lspreset", error) &&
                             error == "could not delete Dir.lspreset",
                         "deleting the folder said \"" + error + "\"");
         findings.expect(fs::is_directory(f.presets() / "Dir.lspreset" / "inside"), "the folder went away");
     }},
    {"a folder at the cache's name",
     [](const Folders& f) { fs::create_directories(f.data() / "updates.json" / "inside"); },
     [](const Folders& f, Findings& findings) {
         // The attempt cannot be recorded, so no request is made.
         findings.expect(updateCheckRequests(findings, f) == 0, "a request");
         findings.expect(fs::is_directory(f.data() / "updates.json" / "inside"), "the folder went away");
     }},
    {"a folder at the marker's name", [](const Folders& f) { fs::create_directories(f.data() / "updates-off"); },
     [](const Folders& f, Findings& findings) {
         bool enabled = true;
         findings.expect(updateCheckRequests(findings, f, &enabled) == 0 && !enabled, "checking stayed on");
     }},
    {"a dangling link at the marker's name",
     [](const Folders& f) { fs::create_symlink(f.data() / "nowhere", f.data() / "updates-off"); },
     [](const Folders& f, Findings& findings) {
         bool enabled = true;
         findings.expect(updateCheckRequests(findings, f, &enabled) == 0 && !enabled, "checking stayed on");
     }},
};

TEST(PlantedFiles, NeitherBlockNorRedirectNorLoseAnything) {
    for (const Case& c : kCases) {
        const TempFolder temp;
        const Folders folders{temp};
        temp.write("victim.txt", "precious");
        temp.write("Orvalline/Presets/Kept.lspreset", kPreset);
        fs::create_directories(folders.data());
        c.plant(folders);

        const std::string complaints = complaintsFromChild(
            [&] {
                Findings findings;
                c.check(folders, findings);
                return findings.text();
            },
            std::chrono::seconds(10));

        EXPECT_EQ(complaints, "") << c.name;
        EXPECT_EQ(contentOf(folders.victim()), "precious") << c.name;
        EXPECT_EQ(contentOf(folders.presets() / "Kept.lspreset"), kPreset) << c.name;
        std::vector<std::string> leftovers;
        for (const fs::path& folder : {folders.presets(), folders.data()})
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name.find(".partial-") != std::string::npos || name.find(".tmp-") != std::string::npos)
                    if (!entry.is_symlink()) leftovers.push_back(name);
            }
        EXPECT_EQ(leftovers, std::vector<std::string>{}) << c.name;
    }
}

}  // namespace
