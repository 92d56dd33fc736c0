#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it on
// destruction. It also makes itself the user's local application-data folder for its lifetime, so
// every per-user file of the code under test lands inside it: through XDG_DATA_HOME on Linux, and
// on Windows through the user's shell-folder setting in the registry, which only a throw-away Wine
// prefix may have changed (the folder refuses to run elsewhere). Tests that use it therefore run
// one at a time under Wine.

#include "tests/support/ScopedEnvironment.h"
#include "updates/UpdateCheck.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempFolder {
public:
    // UpdateChecks::Off writes the maker's "no update checks" marker into the folder, as the
    // settings menu does: instances the test cannot construct itself (a dlopen'ed module, another
    // process) then leave the network alone.
    enum class UpdateChecks { Allowed, Off };

    explicit TempFolder(UpdateChecks updateChecks = UpdateChecks::Allowed);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a file below the folder, creating its parents.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;

private:
#ifdef _WIN32
    class ShellFolderRedirect {
    public:
        explicit ShellFolderRedirect(const std::filesystem::path& folder);
        ~ShellFolderRedirect();
        ShellFolderRedirect(const ShellFolderRedirect&) = delete;
        ShellFolderRedirect& operator=(const ShellFolderRedirect&) = delete;

    private:
        std::wstring previous_;
        unsigned long previousType_ = 0;
    };
    using DataHomeRedirect = ShellFolderRedirect;
#else
    struct DataHomeRedirect : ScopedEnvironment {
        explicit DataHomeRedirect(const std::filesystem::path& folder)
            : ScopedEnvironment("XDG_DATA_HOME", folder.c_str()) {}
    };
#endif

    std::filesystem::path path_;
    DataHomeRedirect dataHome_;
};

// An update check on the maker's data folder under the current XDG_DATA_HOME: it reads the marker
// and the cache every instance reads.
updates::UpdateCheck makerUpdateCheck();

// The whole content of a file (empty when it cannot be read).
std::string contentOf(const std::filesystem::path& path);

}  // namespace testsupport
