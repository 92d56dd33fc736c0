#pragma once

// The state chunk: the byte image of one instance, written when a host saves its project or a
// preset is saved, and read back on restore. The one place that knows its layout. Integers are
// 32-bit and values 64-bit floats, both little-endian; N is the name's byte length, C the count:
//
//   0 magic "LSS1" | 4 version | 8 colour theme | 12 editor width | 16 editor height |
//   20 N | 24 preset name | 24+N preset modified | 28+N C | 32+N C values | 32+N+8C host bypass
//
// [any thread] Plain data and pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace presets {

struct StateChunk {
    // "LSS1" read as a big-endian code; stored little-endian as 31 53 53 4C.
    static constexpr std::int32_t kMagic = 0x4C535331;
    static constexpr std::int32_t kVersion = 1;

    static constexpr std::size_t kVersionOffset = 4;
    static constexpr std::size_t kColourThemeOffset = 8;
    static constexpr std::size_t kEditorWidthOffset = 12;
    static constexpr std::size_t kEditorHeightOffset = 16;
    static constexpr std::size_t kNameLengthOffset = 20;
    static constexpr std::size_t kNameOffset = 24;
    static constexpr std::size_t modifiedOffset(std::size_t nameBytes) { return kNameOffset + nameBytes; }
    static constexpr std::size_t countOffset(std::size_t nameBytes) { return modifiedOffset(nameBytes) + 4; }
    static constexpr std::size_t valuesOffset(std::size_t nameBytes) { return countOffset(nameBytes) + 4; }
    static constexpr std::size_t hostBypassOffset(std::size_t nameBytes, std::size_t count) {
        return valuesOffset(nameBytes) + 8 * count;
    }

    std::int32_t version = kVersion;
    std::int32_t colourTheme = 0;
    std::int32_t editorWidth = 0;  // logical pixels
    std::int32_t editorHeight = 0;
    std::string presetName;  // UTF-8, empty when no preset is current
    bool presetModified = false;
    std::vector<double> values;  // plain units, parameter index order
    bool hostBypass = false;

    std::size_t size() const { return hostBypassOffset(presetName.size(), values.size()) + 4; }
    std::vector<std::uint8_t> bytes() const;

    static bool beginsWithMagic(std::span<const std::uint8_t> bytes);

    struct Parsed;
    // Reads a whole chunk from the start of bytes; what follows it is left alone. Nothing comes
    // back when the magic is missing or any field is missing or damaged: a negative name length
    // or count, or a name or values running past the end. Lengths are checked against the bytes
    // before anything is allocated. A name that is not valid UTF-8 gets U+FFFD for each invalid
    // sequence. The version is not examined.
    static std::optional<Parsed> parse(std::span<const std::uint8_t> bytes);
};

struct StateChunk::Parsed {
    StateChunk chunk;
    // Where the values end in the bytes read, that is where the host-bypass field starts.
    std::size_t valuesEnd = 0;
};

}  // namespace presets
