#pragma once

// Per-user folders and small-file helpers shared by the presets and the update notice.
// Every function is stateless, never throws, and reports failure as its result.
// [any thread]: called from the UI thread (presets, update marker) and the update worker (cache).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The largest file readWholeFile accepts.
inline constexpr std::size_t kMaxReadBytes = 65536;

// $XDG_DATA_HOME when it holds an absolute path, else ~/.local/share; always absolute.
std::filesystem::path localAppDataFolder();

// The folder shared by every plug-in of the maker: localAppDataFolder() / "Moorbeckle" / "Shared".
std::filesystem::path makerDataFolder();

// Writes through "<path>.partial" and renames it over path, creating missing parent folders.
// On failure the partial file is removed and errorText is "could not write <path>".
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& errorText);

// Writes through "<name>.tmp-<random>" in the same folder, so that concurrent writers of the
// same file never share a temporary; the last rename wins and readers see a whole file.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole content, or nothing when the file cannot be read or is larger than kMaxReadBytes.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Succeeds only when a file was actually removed; otherwise errorText is "could not delete <file name>".
bool removeFile(const std::filesystem::path& path, std::string& errorText);

// Whether anything (file, folder, other object) is at path. A status that cannot be determined
// counts as nothing there.
bool pathExists(const std::filesystem::path& path);

} // namespace platform
