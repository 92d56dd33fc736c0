#include "presets/FactoryPresets.h"

#include "presets/FactoryPresetFiles.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace presets {

const std::vector<PresetRecord>& factoryPresets() {
    static const std::vector<PresetRecord> records = [] {
        std::vector<PresetRecord> parsed;
        for (const EmbeddedPresetFile& file : embeddedFactoryPresetFiles()) {
            std::istringstream in{std::string(file.text)};
            std::string error;
            // A file that does not parse is left out; the tests hold every file to parsing.
            if (std::optional<PresetRecord> record = parsePresetFile(in, std::filesystem::path(file.fileName), error))
                parsed.push_back(std::move(*record));
        }
        std::sort(parsed.begin(), parsed.end(),
                  [](const PresetRecord& a, const PresetRecord& b) { return a.name < b.name; });
        return parsed;
    }();
    return records;
}

std::optional<int> factoryPresetIndex(std::string_view name) {
    const std::vector<PresetRecord>& records = factoryPresets();
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const PresetRecord& record) { return record.name == name; });
    if (found == records.end()) return std::nullopt;
    return static_cast<int>(found - records.begin());
}

}  // namespace presets
