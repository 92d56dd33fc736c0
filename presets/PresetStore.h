#pragma once

// Preset files: where they live, how a name becomes a file name, and the three-line file format
// "Orvalline preset 1" / "name=<name>" / "state=<Base64 state chunk>". Readers skip keys they do
// not know; the factory presets add "description=<one line>".
// Pure file work with no user interface. [UI thread] (also used by the command-line renderer)

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace presets {

struct PresetStore {
    static constexpr std::string_view kExtension = ".lspreset";
    static constexpr std::string_view kHeaderLine = "Orvalline preset 1";
    static constexpr std::string_view kProductFolder = "Orvalline";
    static constexpr std::string_view kProductWord = "Orvalline";
    static constexpr std::string_view kSubFolder = "Presets";
    static constexpr std::string_view kDefaultStem = "Preset";
    static constexpr std::size_t kMaxStemBytes = 80;
    static constexpr int kMaxNumberedVariant = 999;
    // Preset files are a few kilobytes; anything larger is not listed and not loaded.
    static constexpr std::size_t kMaxFileBytes = std::size_t{1024} * 1024;
    // Why a loadable state could not be restored.
    static constexpr std::string_view kDamagedStateText = "its state is damaged.";
};

// One preset as read from disk; after a successful read name and state are never empty.
struct PresetRecord {
    std::string name;
    std::vector<std::uint8_t> state;
    std::filesystem::path path;
    std::string description;  // empty unless the file has one
};

// The per-user presets folder; empty when the user has no data folder, and then presets are
// neither listed nor saved. Not created here: the first save creates it.
std::filesystem::path presetsFolder();

// The file a preset name maps to: characters that no file system takes become "-", the stem is
// at most 80 bytes of whole UTF-8 sequences, and Windows device names get a "-" appended so the
// files stay usable on every machine a user copies them to.
std::filesystem::path presetPathForName(const std::filesystem::path& folder, std::string_view name,
                                        std::string_view defaultStem);

// Where a preset of this name is saved: the mapped file, or "<stem>-<n>" (n up to 999) when the
// mapped file holds another preset; a file that already holds this very name is reused so saving
// replaces it. Nothing when every one of them holds another preset.
std::optional<std::filesystem::path> uniquePresetPath(const std::filesystem::path& folder, std::string_view name);

// Reads a preset from lines of text; path names the file for messages and a missing name.
std::optional<PresetRecord> parsePresetFile(std::istream& in, const std::filesystem::path& path,
                                            std::string& errorText);

// Reads a preset file: a regular file of at most kMaxFileBytes, read without ever blocking.
std::optional<PresetRecord> readPresetFile(const std::filesystem::path& path, std::string& errorText);

// Reads a preset to load it: the file must also hold a state chunk. The error texts complete
// "Could not load the preset: ".
std::optional<PresetRecord> readPresetForLoading(const std::filesystem::path& path, std::string& errorText);

// Writes the preset atomically to uniquePresetPath(folder, name) and returns that path. A free
// name is claimed atomically, so two processes never put two presets under one file name; when
// every name is taken, nothing is written.
std::optional<std::filesystem::path> writePresetFile(const std::filesystem::path& folder, std::string_view name,
                                                     std::span<const std::uint8_t> state, std::string& errorText);

// Whether a parameter moved away from the value it had when the preset was taken: by more than a
// millionth of its size, or of 1 below 1, so values that only went through a host's float round
// trip do not count as edits.
bool movedFromPresetValue(double value, double baseline);

// Every readable preset of the presets folder, sorted by name bytes; empty on any failure or when
// there is no presets folder. A file is read again only when it changed since the last listing
// (its identity, size or times), so listing on every pointer move costs a folder scan.
std::vector<PresetRecord> listPresets();

}  // namespace presets
