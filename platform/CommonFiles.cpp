// The parts of Files.h that need nothing from the system beyond what each system's own file
// (Files.cpp, windows/Files.cpp) provides.
#include "platform/Files.h"

#include <utility>

namespace fs = std::filesystem;

namespace platform {

std::string PendingFile::failureText() const { return writeFailureText(path_, error_); }

fs::path makerDataFolder() {
    const fs::path base = localAppDataFolder();
    return base.empty() ? fs::path() : base / "Moorbeckle" / "Shared";
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes, std::string& errorText) {
    PendingFile file(path, ".partial-");
    if (file.write(bytes) && file.replaceTarget()) return true;
    errorText = file.failureText();
    return false;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes) {
    PendingFile file(path, ".tmp-");
    return file.write(bytes) && file.replaceTarget();
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    FileContent content = readSmallFile(path, kMaxReadBytes);
    if (content.status != ReadStatus::read) return std::nullopt;
    return std::move(content.bytes);
}

}  // namespace platform
