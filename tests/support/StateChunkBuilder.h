#pragma once

// State chunks for tests, made and read with the plug-in's own layout: a test names the fields it
// wants to vary or damage, never their offsets.
#include "presets/StateChunk.h"
#include "product/Parameters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct StateChunkBuilder {
    // What a fresh instance writes: every default, no preset, theme 5 and a closed 720 x 508 editor.
    static StateChunkBuilder freshInstance() {
        StateChunkBuilder builder;
        builder.chunk.colourTheme = 5;
        builder.chunk.editorWidth = 720;
        builder.chunk.editorHeight = 508;
        for (const auto& row : product::parameterTable())
            builder.chunk.values.push_back(row.defaultValue);
        return builder;
    }

    presets::StateChunk chunk;
    std::optional<int32_t> nameLengthField;  // written in place of the name's byte length
    std::optional<int32_t> countField;       // written in place of the number of values

    // The chunk alone, as written by the plug-in's state writer.
    std::vector<uint8_t> chunkBytes() const {
        std::vector<uint8_t> bytes = chunk.bytes();
        if (nameLengthField) patch(bytes, presets::StateChunk::kNameLengthOffset, *nameLengthField);
        if (countField) patch(bytes, presets::StateChunk::countOffset(chunk.presetName.size()), *countField);
        return bytes;
    }
    // The chunk and the framework's copy of the host-bypass flag: a host's component state.
    std::vector<uint8_t> componentState() const {
        std::vector<uint8_t> bytes = chunkBytes();
        patch(bytes, bytes.size(), chunk.hostBypass ? 1 : 0);
        return bytes;
    }

    static void patch(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
        if (bytes.size() < offset + 4) bytes.resize(offset + 4);
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
};

// The chunk at the start of a component state; empty when it does not read as one.
inline std::optional<presets::StateChunk> readStateChunk(const std::vector<uint8_t>& bytes) {
    std::optional<presets::StateChunk::Parsed> parsed = presets::StateChunk::parse(bytes);
    if (!parsed) return std::nullopt;
    return std::move(parsed->chunk);
}

}  // namespace testsupport
