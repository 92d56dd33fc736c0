#pragma once

// Per-user folders and small-file helpers shared by the presets and the update notice.
// Every function is stateless, never throws, and reports failure as its result. Paths must be
// absolute: a relative path would land in whatever folder the host runs in, so it is refused.
// [any thread]: called from the UI thread (presets, update marker) and the update worker (cache).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The largest file readWholeFile accepts.
inline constexpr std::size_t kMaxReadBytes = 65536;

// The path a UTF-8 text names, and the UTF-8 text of a path. Texts are UTF-8 everywhere, while
// Windows paths are UTF-16: a path made from a plain char string would be read in the system's
// code page there, so texts and paths meet only through these.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The user's local application-data folder. Linux: $XDG_DATA_HOME when it holds an absolute path,
// else ~/.local/share; empty when the user has no usable home folder: nothing of ours is then
// stored anywhere (there is no shared fallback such as /tmp, which every user of the machine could
// write). Windows: the shell's local application-data folder (...\AppData\Local), empty when the
// shell cannot name one.
std::filesystem::path localAppDataFolder();

// The folder shared by every plug-in of the maker: localAppDataFolder() / "Moorbeckle" / "Shared";
// empty when localAppDataFolder() is.
std::filesystem::path makerDataFolder();

// A file written under a temporary name of its own in its target's folder and put in place only
// when whole, so that readers see the old file or the new one, also after a power cut. The
// temporary is "<name><marker><n>", created exclusively and never through a link; a pending file
// dropped before it was put in place removes it.
class PendingFile {
public:
    // Whether the target's missing parent folders are created first.
    enum class Folders { create, mustExist };

    PendingFile(std::filesystem::path path, std::string_view temporaryMarker, Folders folders = Folders::create);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

#ifndef _WIN32
    // The temporary's descriptor, for writers of its content that need one; -1 when it could not
    // be created.
    int descriptor() const { return file_; }
    // A failure met by a writer that used the descriptor (an errno value), so the text tells it.
    void noteFailure(int error);
#endif
    bool write(std::string_view bytes);

    // Flushes the content to the disk and renames it over the path.
    bool replaceTarget();
    // The same, only when nothing is at the path yet; a name taken meanwhile makes taken() true.
    bool placeIfAbsent();
    bool taken() const;

    // "could not write <path>: <the system's reason>" for the first failure.
    std::string failureText() const;

private:
    bool prepareToPlace();
    bool fail(int error);
    void finishPlacing();

    std::filesystem::path path_;
#ifdef _WIN32
    void* file_ = nullptr;  // the temporary's handle while it is open
    std::filesystem::path temporary_;
#else
    int folder_ = -1;
    int file_ = -1;
    std::string temporary_;  // empty until the temporary was created
#endif
    int error_ = 0;  // the system's error number (errno, or GetLastError on Windows); 0 for none yet
    bool placed_ = false;
};

// "could not write <path>: <the system's reason for error>", or without a reason when error is 0.
// error is the system's error number, as in PendingFile.
std::string writeFailureText(const std::filesystem::path& path, int error);

// Both forms write the bytes through a PendingFile and put it in place over path.
//
// Preset form: the temporary is "<name>.partial-<n>"; on failure errorText is
// "could not write <path>: <reason>".
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& errorText);
// Data form: the temporary is "<name>.tmp-<n>".
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

enum class ReadStatus {
    read,
    missing,     // nothing there, or a folder on the way is missing
    unreadable,  // not permitted, or failed while reading
    notAFile,    // a folder, FIFO, device or socket: never opened for reading, so nothing can block
    tooLarge,    // larger than the caller's limit
};

struct FileContent {
    ReadStatus status = ReadStatus::unreadable;
    std::string bytes;  // the whole file when status is read, else empty
};

// The content of a regular file of at most maxBytes. Never blocks on special files and never
// reads more than maxBytes + 1 bytes, whatever the file claims or grows to.
FileContent readSmallFile(const std::filesystem::path& path, std::size_t maxBytes);

// The whole content, or nothing when the file cannot be read or is larger than kMaxReadBytes.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Succeeds only when a file was actually removed; otherwise errorText is "could not delete <file name>".
bool removeFile(const std::filesystem::path& path, std::string& errorText);

// What tells a changed file apart without reading it: a new file (an atomic save) has a new
// identity, and a rewrite in place moves the size or the times.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t identity = 0;  // the file's number on its volume
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (followed through links), or nothing for anything else.
std::optional<FileStamp> regularFileStamp(const std::filesystem::path& path);

// Whether anything (file, folder, link, even a dangling one, other object) is at path. A status
// that cannot be determined counts as nothing there.
bool pathExists(const std::filesystem::path& path);

}  // namespace platform
