#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it on
// destruction. It also points XDG_DATA_HOME at itself for its lifetime, so every per-user file of
// the code under test lands inside it.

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
    std::filesystem::path path_;
    ScopedEnvironment dataHome_;
};

// An update check on the maker's data folder under the current XDG_DATA_HOME: it reads the marker
// and the cache every instance reads.
updates::UpdateCheck makerUpdateCheck();

// The whole content of a file (empty when it cannot be read).
std::string contentOf(const std::filesystem::path& path);

}  // namespace testsupport
