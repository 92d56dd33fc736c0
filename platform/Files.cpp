#include "platform/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Closes the descriptor it holds on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_;
};

fs::path absolutePathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return fs::path(value);
    return {};
}

bool isFolder(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A home folder that exists. Service accounts often name one that does not ("/nonexistent").
fs::path homeFolder() {
    if (fs::path home = absolutePathFromEnvironment("HOME"); !home.empty() && isFolder(home)) return home;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/' && isFolder(found->pw_dir))
        return fs::path(found->pw_dir);
    return {};
}

std::uint32_t randomNumber() {
    std::uint32_t number = 0;
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number)) return number;
    // Without entropy the name only has to differ from its neighbours; exclusive creation does the rest.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(::getpid()) << 16;
}

// Creates a new file "<prefix><random decimal>" in the folder. Exclusive creation fails on
// anything already there, a link included, so a planted name can neither redirect nor share the
// write; another name is drawn instead.
int createTemporary(int folder, const std::string& prefix, std::string& name) {
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        name = prefix + std::to_string(randomNumber());
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Renames from to to within the folder unless something is at to already (EEXIST then). File
// systems without the exclusive rename get a hard link and an unlink, exclusive as well.
bool renameWithoutReplacing(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::linkat(folder, from, folder, to, 0) != 0) return false;
    ::unlinkat(folder, from, 0);
    return true;
}

}  // namespace

PendingFile::PendingFile(fs::path path, std::string_view temporaryMarker, Folders folders) : path_(std::move(path)) {
    // A relative path would land in whatever folder the host runs in.
    if (!path_.is_absolute() || !path_.has_filename()) return;
    std::error_code ignored;
    if (folders == Folders::create) fs::create_directories(path_.parent_path(), ignored);
    folder_ = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        fail(errno);
        return;
    }
    file_ = createTemporary(folder_, path_.filename().string() + std::string(temporaryMarker), temporary_);
    if (file_ < 0) {
        fail(errno);
        // The last name tried is not ours to remove.
        temporary_.clear();
    }
}

PendingFile::~PendingFile() {
    if (file_ >= 0) ::close(file_);
    if (!placed_ && !temporary_.empty() && folder_ >= 0) ::unlinkat(folder_, temporary_.c_str(), 0);
    if (folder_ >= 0) ::close(folder_);
}

bool PendingFile::fail(int error) {
    if (error_ == 0) error_ = error;
    return false;
}

void PendingFile::noteFailure(int error) { fail(error); }

bool PendingFile::write(std::string_view bytes) {
    if (file_ < 0 || error_ != 0) return false;
    return writeAll(file_, bytes) || fail(errno);
}

// The data reaches the disk before the rename can, so a power cut leaves the old or the new file.
bool PendingFile::prepareToPlace() {
    if (file_ < 0 || error_ != 0 || placed_) return false;
    const bool flushed = ::fsync(file_) == 0;
    const int flushError = errno;
    // Closing can report a failed write-back too.
    const bool closed = ::close(std::exchange(file_, -1)) == 0;
    if (!flushed) return fail(flushError);
    return closed || fail(errno);
}

void PendingFile::finishPlacing() {
    placed_ = true;
    // Makes the rename itself durable. The new file is already in place, so a failure here changes
    // nothing the caller could act on.
    ::fsync(folder_);
}

bool PendingFile::replaceTarget() {
    if (!prepareToPlace()) return false;
    if (::renameat(folder_, temporary_.c_str(), folder_, path_.filename().c_str()) != 0) return fail(errno);
    finishPlacing();
    return true;
}

bool PendingFile::placeIfAbsent() {
    if (!prepareToPlace()) return false;
    if (!renameWithoutReplacing(folder_, temporary_.c_str(), path_.filename().c_str())) return fail(errno);
    finishPlacing();
    return true;
}

bool PendingFile::taken() const { return error_ == EEXIST; }

std::string writeFailureText(const fs::path& path, int error) {
    std::string text = "could not write " + utf8Of(path);
    if (error != 0) text += ": " + std::generic_category().message(error);
    return text;
}

fs::path localAppDataFolder() {
    if (fs::path data = absolutePathFromEnvironment("XDG_DATA_HOME"); !data.empty()) return data;
    if (fs::path home = homeFolder(); !home.empty()) return home / ".local" / "share";
    return {};
}

FileContent readSmallFile(const fs::path& path, std::size_t maxBytes) {
    if (!path.is_absolute()) return {};
    // Special files are turned away before they are opened: opening a FIFO waits for a writer, and
    // opening some devices has effects of its own.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::unreadable, {}};
    if (!S_ISREG(status.st_mode)) return {ReadStatus::notAFile, {}};
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) return {ReadStatus::tooLarge, {}};

    // The path may have been swapped since: the descriptor is checked again, and O_NONBLOCK keeps
    // even that open from waiting.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return {};
    if (::fstat(file.get(), &status) != 0) return {};
    if (!S_ISREG(status.st_mode)) return {ReadStatus::notAFile, {}};

    // One byte more than allowed tells a file that grew past the limit apart.
    const std::size_t limit = maxBytes + 1;
    std::string bytes(std::min(static_cast<std::size_t>(status.st_size) + 1, limit), '\0');
    std::size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() == limit) break;
            bytes.resize(std::min(bytes.size() * 2, limit));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + total, bytes.size() - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    if (total > maxBytes) return {ReadStatus::tooLarge, {}};
    bytes.resize(total);
    return {ReadStatus::read, std::move(bytes)};
}

bool removeFile(const fs::path& path, std::string& errorText) {
    // unlink never removes a folder that happens to carry the name.
    if (path.is_absolute() && ::unlink(path.c_str()) == 0) return true;
    errorText = "could not delete " + path.filename().string();
    return false;
}

std::optional<FileStamp> regularFileStamp(const fs::path& path) {
    struct stat status {};
    if (!path.is_absolute() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto nanoseconds = [](const timespec& time) {
        return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
    };
    return FileStamp{status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

bool pathExists(const fs::path& path) {
    struct stat status {};
    return path.is_absolute() && ::lstat(path.c_str(), &status) == 0;
}

}  // namespace platform
