#include "platform/Files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

fs::path absolutePathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return fs::path(value);
    return {};
}

fs::path homeFolder() {
    if (fs::path home = absolutePathFromEnvironment("HOME"); !home.empty()) return home;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return {};
}

// Removes a file but never a folder that happens to carry the name.
bool unlinkFile(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

// Writes bytes to temporary and renames it over path. Any failure removes the temporary, so a
// failed write leaves the folder as it was.
bool writeThroughTemporary(const fs::path& temporary, const fs::path& path, std::string_view bytes) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);

    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            written = !out.fail();
        }
    }
    if (written) {
        std::error_code renameError;
        fs::rename(temporary, path, renameError);
        if (!renameError) return true;
    }
    unlinkFile(temporary);
    return false;
}

std::optional<std::uint32_t> randomNumber() {
    try {
        std::random_device device;
        return static_cast<std::uint32_t>(device());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

fs::path localAppDataFolder() {
    if (fs::path data = absolutePathFromEnvironment("XDG_DATA_HOME"); !data.empty()) return data;
    if (fs::path home = homeFolder(); !home.empty()) return home / ".local" / "share";
    // No home at all (a stripped-down service account): callers still need an absolute folder.
    return fs::path("/tmp");
}

fs::path makerDataFolder() { return localAppDataFolder() / "Moorbeckle" / "Shared"; }

bool writeFileAtomically(const fs::path& path, std::string_view bytes, std::string& errorText) {
    fs::path temporary = path;
    temporary += ".partial";
    if (writeThroughTemporary(temporary, path, bytes)) return true;
    errorText = "could not write " + path.string();
    return false;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes) {
    const std::optional<std::uint32_t> number = randomNumber();
    if (!number) return false;
    const fs::path temporary = path.parent_path() / (path.filename().string() + ".tmp-" + std::to_string(*number));
    return writeThroughTemporary(temporary, path, bytes);
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    // One byte more than allowed tells an oversized file apart without reading all of it.
    std::string content(kMaxReadBytes + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) return std::nullopt;
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > kMaxReadBytes) return std::nullopt;
    return content;
}

bool removeFile(const fs::path& path, std::string& errorText) {
    if (unlinkFile(path)) return true;
    errorText = "could not delete " + path.filename().string();
    return false;
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status);
}

} // namespace platform
