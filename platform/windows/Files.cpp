#include "platform/Files.h"

#include <windows.h>
// After windows.h, which the shell and random-number headers build on.
#include <bcrypt.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Closes the handle it holds on every path out of a function.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (*this) ::CloseHandle(handle_);
    }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;

    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    // Hands the handle over to a caller that closes it.
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE handle_;
};

std::uint32_t randomNumber() {
    std::uint32_t number = 0;
    if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return number;
    // Without entropy the name only has to differ from its neighbours; exclusive creation does the rest.
    return static_cast<std::uint32_t>(::GetTickCount64()) ^ ::GetCurrentProcessId() << 16;
}

// Creates a new file "<prefix><random decimal>" in the folder. CREATE_NEW fails on anything already
// there, a link included, so a planted name can neither redirect nor share the write; another
// name is drawn instead.
Handle createTemporary(const fs::path& folder, const std::string& prefix, fs::path& temporary) {
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = folder / pathFromUtf8(prefix + std::to_string(randomNumber()));
        Handle file(
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || ::GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return Handle(INVALID_HANDLE_VALUE);
}

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

int lastError() { return static_cast<int>(::GetLastError()); }

// Disk files only: consoles, pipes and the device names are never read.
bool isDiskFile(HANDLE file) { return ::GetFileType(file) == FILE_TYPE_DISK; }

}  // namespace

PendingFile::PendingFile(fs::path path, std::string_view temporaryMarker, Folders folders) : path_(std::move(path)) {
    // A relative path would land in whatever folder the host runs in.
    if (!path_.is_absolute() || !path_.has_filename()) return;
    std::error_code ignored;
    if (folders == Folders::create) fs::create_directories(path_.parent_path(), ignored);
    Handle file =
        createTemporary(path_.parent_path(), utf8Of(path_.filename()) + std::string(temporaryMarker), temporary_);
    if (!file) {
        fail(lastError());
        // The last name tried is not ours to remove.
        temporary_.clear();
        return;
    }
    file_ = file.release();
}

PendingFile::~PendingFile() {
    if (file_) ::CloseHandle(file_);
    if (!placed_ && !temporary_.empty()) ::DeleteFileW(temporary_.c_str());
}

bool PendingFile::fail(int error) {
    if (error_ == 0) error_ = error;
    return false;
}

bool PendingFile::write(std::string_view bytes) {
    if (!file_ || error_ != 0) return false;
    return writeAll(file_, bytes) || fail(lastError());
}

// The data reaches the disk before the move can, and the move itself is written through, so a
// power cut leaves the old or the new file. The temporary sits in the target's folder, so the
// move never degrades into a copy.
bool PendingFile::prepareToPlace() {
    if (!file_ || error_ != 0 || placed_) return false;
    const bool flushed = ::FlushFileBuffers(file_) != 0;
    const int flushError = lastError();
    // Closing can report a failed write-back too.
    const bool closed = ::CloseHandle(std::exchange(file_, nullptr)) != 0;
    if (!flushed) return fail(flushError);
    return closed || fail(lastError());
}

void PendingFile::finishPlacing() { placed_ = true; }

bool PendingFile::replaceTarget() {
    if (!prepareToPlace()) return false;
    if (!::MoveFileExW(temporary_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(lastError());
    finishPlacing();
    return true;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails, atomically, when anything is at the path.
bool PendingFile::placeIfAbsent() {
    if (!prepareToPlace()) return false;
    if (!::MoveFileExW(temporary_.c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH)) return fail(lastError());
    finishPlacing();
    return true;
}

bool PendingFile::taken() const { return error_ == ERROR_ALREADY_EXISTS || error_ == ERROR_FILE_EXISTS; }

std::string writeFailureText(const fs::path& path, int error) {
    std::string text = "could not write " + utf8Of(path);
    if (error != 0) text += ": " + std::system_category().message(error);
    return text;
}

fs::path localAppDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder))) return {};
    fs::path result(folder);
    return result.is_absolute() ? result : fs::path();
}

FileContent readSmallFile(const fs::path& path, std::size_t maxBytes) {
    if (!path.is_absolute()) return {};
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return {error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::missing
                                                                               : ReadStatus::unreadable,
                {}};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {ReadStatus::notAFile, {}};

    // Others may replace the file meanwhile (the atomic writers do): sharing lets them.
    const Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    if (!isDiskFile(file.get())) return {ReadStatus::notAFile, {}};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return {};
    if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return {ReadStatus::tooLarge, {}};

    // One byte more than allowed tells a file that grew past the limit apart.
    const std::size_t limit = maxBytes + 1;
    std::string bytes(std::min(static_cast<std::size_t>(size.QuadPart) + 1, limit), '\0');
    std::size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() == limit) break;
            bytes.resize(std::min(bytes.size() * 2, limit));
        }
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &got, nullptr))
            return {};
        if (got == 0) break;
        total += got;
    }
    if (total > maxBytes) return {ReadStatus::tooLarge, {}};
    bytes.resize(total);
    return {ReadStatus::read, std::move(bytes)};
}

bool removeFile(const fs::path& path, std::string& errorText) {
    // DeleteFileW never removes a folder, and refuses a read-only file as Windows users expect.
    if (path.is_absolute() && ::DeleteFileW(path.c_str())) return true;
    errorText = "could not delete " + utf8Of(path.filename());
    return false;
}

bool pathExists(const fs::path& path) {
    // The attributes of a link are its own, so a dangling link counts as something there.
    return path.is_absolute() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<FileStamp> regularFileStamp(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !isDiskFile(file.get())) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO times{};
    if (!::GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &times, sizeof times))
        return std::nullopt;
    const auto join = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
    return FileStamp{information.dwVolumeSerialNumber, join(information.nFileIndexHigh, information.nFileIndexLow),
                     join(information.nFileSizeHigh, information.nFileSizeLow), times.LastWriteTime.QuadPart,
                     times.ChangeTime.QuadPart};
}

}  // namespace platform
