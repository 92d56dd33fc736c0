#pragma once

// State chunks for tests, made and read with the plug-in's own layout: a test names the fields it
// wants to vary or damage, never their offsets.
#include "framework/PluginBase.h"
#include "presets/StateChunk.h"
#include "product/Parameters.h"

#include <bit>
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
    // The A/B slots' trailing block of a component state: the slot shown (0 A, 1 B) and the
    // values of the other one. No block without them, as older versions wrote.
    int32_t shownSlot = 0;
    std::optional<std::vector<double>> hiddenSlot;

    // The chunk alone, as written by the plug-in's state writer.
    std::vector<uint8_t> chunkBytes() const {
        std::vector<uint8_t> bytes = chunk.bytes();
        if (nameLengthField) patch(bytes, presets::StateChunk::kNameLengthOffset, *nameLengthField);
        if (countField) patch(bytes, presets::StateChunk::countOffset(chunk.presetName.size()), *countField);
        return bytes;
    }
    // The chunk and the framework's copy of the host-bypass flag: a host's component state, then
    // the slots' block when there is one.
    std::vector<uint8_t> componentState() const {
        std::vector<uint8_t> bytes = chunkBytes();
        patch(bytes, bytes.size(), chunk.hostBypass ? 1 : 0);
        if (hiddenSlot) {
            patch(bytes, bytes.size(), framework::PluginBase::kTrailerMagic);
            patch(bytes, bytes.size(), static_cast<int32_t>(8 + 8 * hiddenSlot->size()));
            patch(bytes, bytes.size(), shownSlot);
            patch(bytes, bytes.size(), static_cast<int32_t>(hiddenSlot->size()));
            for (const double value : *hiddenSlot)
                for (size_t i = 0; i < 8; ++i)
                    bytes.push_back(static_cast<uint8_t>(std::bit_cast<uint64_t>(value) >> (8 * i)));
        }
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
