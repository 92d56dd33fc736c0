// Feeds arbitrary bytes to the preset-file reader (which runs the strict Base64 decoder on every
// "state=" line) and to the decoder alone; whatever decodes must encode back to bytes that
// decode to the same value.

#include "presets/Base64.h"
#include "presets/PresetStore.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::istringstream in(text);
    std::string error;
    const std::optional<presets::PresetRecord> record = presets::parsePresetFile(in, "fuzz.lspreset", error);
    if (!record && error.empty()) std::abort();  // a failure must say why
    if (record && (record->name.empty() || record->state.empty())) std::abort();

    if (const auto decoded = presets::decodeBase64Strict(text)) {
        if (presets::decodeBase64Strict(presets::encodeBase64(*decoded)) != decoded) std::abort();
    }
    return 0;
}
