#include "presets/PresetStore.h"

#include "framework/Text.h"
#include "platform/Files.h"
#include "presets/Base64.h"
#include "presets/StateChunk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace presets {
namespace {

bool isForbiddenInFileName(char c) {
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    return static_cast<unsigned char>(c) < 0x20 || kForbidden.find(c) != std::string_view::npos;
}

// The largest cut at or before `cut` that does not split a UTF-8 sequence.
std::size_t cutBeforeSequence(std::string_view text, std::size_t cut) {
    while (cut > 0 && framework::isUtf8Continuation(text[cut])) {
        std::size_t back = 1;
        while (back <= 4 && back <= cut && framework::isUtf8Continuation(text[cut - back]))
            ++back;
        if (back > cut) return 0;          // nothing but continuation bytes before the cut
        if (back <= 4) return cut - back;  // cut right before the lead byte
        cut = cut > 5 ? cut - 5 : 0;       // malformed run: step over it and look again
    }
    return cut;
}

std::string_view trim(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

bool isWindowsDeviceName(std::string_view stem) {
    std::string base(stem.substr(0, stem.find('.')));
    std::transform(base.begin(), base.end(), base.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

fs::path presetFile(const fs::path& folder, std::string_view stem) {
    return folder / platform::pathFromUtf8(std::string(stem) + std::string(PresetStore::kExtension));
}

void removeTrailingCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A listed file's stamp, or nothing for what the listing skips without reading: anything but a
// regular file (through a link, too), and files over the size limit.
std::optional<platform::FileStamp> listableStamp(const fs::path& path) {
    std::optional<platform::FileStamp> stamp = platform::regularFileStamp(path);
    if (stamp && stamp->size > PresetStore::kMaxFileBytes) return std::nullopt;
    return stamp;
}

// The outcome of reading each file of the last listing, shared by every instance in the process.
struct ListedFile {
    platform::FileStamp stamp;
    std::optional<PresetRecord> record;  // nothing when the file is not a readable preset
};
using Listing = std::map<fs::path, ListedFile>;

std::mutex listingLock;
Listing lastListing;  // guarded by listingLock, which is never held while reading files

}  // namespace

fs::path presetsFolder() {
    const fs::path base = platform::localAppDataFolder();
    return base.empty() ? fs::path() : base / PresetStore::kProductFolder / PresetStore::kSubFolder;
}

fs::path presetPathForName(const fs::path& folder, std::string_view name, std::string_view defaultStem) {
    std::string stem(name);
    std::replace_if(stem.begin(), stem.end(), isForbiddenInFileName, '-');
    if (stem.size() > PresetStore::kMaxStemBytes) stem.resize(cutBeforeSequence(stem, PresetStore::kMaxStemBytes));
    stem = std::string(trim(stem, " ."));
    if (stem.empty()) stem = defaultStem;
    if (isWindowsDeviceName(stem)) stem += '-';
    return presetFile(folder, stem);
}

namespace {

struct Variant {
    int number = 0;
    fs::path path;
    bool holdsThisPreset = false;  // else nothing was there
};

// The first variant from number `from` on that is free or already holds this very preset; nothing
// when every one is taken.
std::optional<Variant> usableVariant(const fs::path& folder, std::string_view name, int from) {
    const fs::path base = presetPathForName(folder, name, PresetStore::kDefaultStem);
    const std::string stem = platform::utf8Of(base.stem());
    for (int n = from; n <= PresetStore::kMaxNumberedVariant; ++n) {
        fs::path candidate = n == 0 ? base : presetFile(folder, stem + "-" + std::to_string(n));
        if (!platform::pathExists(candidate)) return Variant{n, std::move(candidate), false};
        std::string ignored;
        const std::optional<PresetRecord> existing = readPresetFile(candidate, ignored);
        if (existing && existing->name == name) return Variant{n, std::move(candidate), true};
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> uniquePresetPath(const fs::path& folder, std::string_view name) {
    std::optional<Variant> variant = usableVariant(folder, name, 0);
    if (!variant) return std::nullopt;
    return std::move(variant->path);
}

std::optional<PresetRecord> parsePresetFile(std::istream& in, const fs::path& path, std::string& errorText) {
    const std::string fileName = platform::utf8Of(path.filename());
    std::string line;
    const bool hasFirstLine = static_cast<bool>(std::getline(in, line));
    removeTrailingCarriageReturn(line);
    if (!hasFirstLine || line != PresetStore::kHeaderLine) {
        errorText = "not an " + std::string(PresetStore::kProductWord) + " preset: " + fileName;
        return std::nullopt;
    }

    PresetRecord record;
    bool stateFound = false;
    while (std::getline(in, line)) {
        removeTrailingCarriageReturn(line);
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view key = std::string_view(line).substr(0, equals);
        const std::string_view value = std::string_view(line).substr(equals + 1);
        if (key == "name") {
            record.name = framework::toValidUtf8(value);
        } else if (key == "description") {
            record.description = framework::toValidUtf8(value);
        } else if (key == "state") {
            std::optional<std::vector<std::uint8_t>> decoded = decodeBase64Strict(value);
            stateFound = decoded && !decoded->empty();
            record.state = decoded ? std::move(*decoded) : std::vector<std::uint8_t>{};
        }
    }
    if (!stateFound) {
        errorText = "the preset has no readable state: " + fileName;
        return std::nullopt;
    }
    // Names are drawn and written into states, so they must be UTF-8 whatever the file holds.
    if (record.name.empty()) record.name = framework::toValidUtf8(platform::utf8Of(path.stem()));
    record.path = path;
    return record;
}

std::optional<PresetRecord> readPresetFile(const fs::path& path, std::string& errorText) {
    platform::FileContent content = platform::readSmallFile(path, PresetStore::kMaxFileBytes);
    const std::string fileName = platform::utf8Of(path.filename());
    switch (content.status) {
    case platform::ReadStatus::read:
        break;
    case platform::ReadStatus::notAFile:
        errorText = "not a regular file: " + fileName;
        return std::nullopt;
    case platform::ReadStatus::tooLarge:
        errorText = "the preset is larger than 1 MiB: " + fileName;
        return std::nullopt;
    case platform::ReadStatus::missing:
        errorText = "there is no file " + fileName;
        return std::nullopt;
    case platform::ReadStatus::unreadable:
        errorText = "the file cannot be read: " + fileName;
        return std::nullopt;
    }
    std::istringstream in(std::move(content.bytes));
    return parsePresetFile(in, path, errorText);
}

std::optional<PresetRecord> readPresetForLoading(const fs::path& path, std::string& errorText) {
    std::optional<PresetRecord> record = readPresetFile(path, errorText);
    if (!record) return std::nullopt;
    // Only a state that begins with the chunk's magic can be loaded.
    if (!StateChunk::beginsWithMagic(record->state)) {
        errorText = "it does not hold an " + std::string(PresetStore::kProductWord) + " state.";
        return std::nullopt;
    }
    return record;
}

std::optional<fs::path> writePresetFile(const fs::path& folder, std::string_view name,
                                        std::span<const std::uint8_t> state, std::string& errorText) {
    if (folder.empty()) {
        errorText = "there is no folder for presets, because the user has no home folder";
        return std::nullopt;
    }
    std::string nameLine(name);
    std::replace_if(
        nameLine.begin(), nameLine.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const std::string text =
        std::string(PresetStore::kHeaderLine) + "\nname=" + nameLine + "\nstate=" + encodeBase64(state) + "\n";

    // A free name is claimed only if it is still free when the file is put in place: another
    // process saving a name with the same file stem at the same moment then takes the next number.
    // A claim lost to the same preset name replaces that file, as saving over a preset does.
    int from = 0;
    for (int claim = 0; claim <= 2 * PresetStore::kMaxNumberedVariant + 2; ++claim) {
        const std::optional<Variant> variant = usableVariant(folder, name, from);
        if (!variant) {
            const std::string stem =
                platform::utf8Of(presetPathForName(folder, name, PresetStore::kDefaultStem).stem());
            errorText = "every file name for this preset is taken, " + stem + std::string(PresetStore::kExtension) +
                        " and " + stem + "-1 to " + stem + "-" + std::to_string(PresetStore::kMaxNumberedVariant) +
                        std::string(PresetStore::kExtension);
            return std::nullopt;
        }
        platform::PendingFile file(variant->path, ".partial-");
        if (file.write(text) && (variant->holdsThisPreset ? file.replaceTarget() : file.placeIfAbsent()))
            return variant->path;
        if (!file.taken()) {
            errorText = file.failureText();
            return std::nullopt;
        }
        from = variant->number;
    }
    errorText = "could not write " + platform::utf8Of(folder / platform::pathFromUtf8(name)) +
                ": the file names kept being taken";
    return std::nullopt;
}

bool movedFromPresetValue(double value, double baseline) {
    return std::fabs(value - baseline) > std::max(std::fabs(value), 1.0) * 1e-6;
}

std::vector<PresetRecord> listPresets() {
    const fs::path folder = presetsFolder();
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return {};

    // Taken rather than copied: a listing running at the same time merely reads its files again.
    Listing previous;
    {
        const std::lock_guard lock(listingLock);
        previous = std::exchange(lastListing, {});
    }
    Listing current;
    fs::directory_iterator entries(folder, error);
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        const fs::path& path = entries->path();
        if (path.extension() != PresetStore::kExtension) continue;
        const std::optional<platform::FileStamp> stamp = listableStamp(path);
        if (!stamp) continue;
        if (const auto known = previous.find(path); known != previous.end() && known->second.stamp == *stamp) {
            current.emplace(path, std::move(known->second));
            continue;
        }
        std::string ignored;
        current.emplace(path, ListedFile{*stamp, readPresetFile(path, ignored)});
    }
    if (error) return {};

    std::vector<PresetRecord> records;
    for (const auto& [path, file] : current)
        if (file.record) records.push_back(*file.record);
    {
        const std::lock_guard lock(listingLock);
        lastListing = std::move(current);
    }
    std::sort(records.begin(), records.end(),
              [](const PresetRecord& a, const PresetRecord& b) { return a.name < b.name; });
    return records;
}

}  // namespace presets
