// The instance's state chunk: writing it, and restoring it all at once or not at all. Both run
// on any host thread and touch no editor object; the idle tick shows what a restore changed.
#include "core/Orvalline.h"

#include "presets/StateChunk.h"
#include "product/Parameters.h"

#include <span>

using presets::StateChunk;
using product::kNumParams;

namespace core {

namespace {

std::optional<StateChunk::Parsed> parseAt(const framework::ByteChunk& chunk, int startPos) {
    if (startPos < 0 || startPos > chunk.size()) return std::nullopt;
    return StateChunk::parse(
        std::span(chunk.data(), static_cast<size_t>(chunk.size())).subspan(static_cast<size_t>(startPos)));
}

bool beginsWithMagic(const framework::ByteChunk& chunk, int startPos) {
    return startPos >= 0 && startPos <= chunk.size() &&
           StateChunk::beginsWithMagic(
               std::span(chunk.data() + startPos, static_cast<size_t>(chunk.size() - startPos)));
}

}  // namespace

bool Orvalline::SerializeState(framework::ByteChunk& chunk) const {
    StateChunk state;
    state.colourTheme = editor_.colourThemeIndex();
    const auto [width, height] = editor_.logicalEditorSize();
    state.editorWidth = width;
    state.editorHeight = height;
    state.presetName = presets_.currentPresetName();
    state.presetModified = presets_.presetShownModified();
    return appendWithOwnValues(state, chunk);
}

// A chunk in the framework's plain format holds no settings: this instance's own are written.
bool Orvalline::SerializeStateWithSettingsOf(const framework::ByteChunk& settings, framework::ByteChunk& chunk) const {
    if (!beginsWithMagic(settings, 0)) return ParamsEnd(settings, 0) >= 0 && SerializeState(chunk);
    std::optional<StateChunk::Parsed> parsed = parseAt(settings, 0);
    return parsed && appendWithOwnValues(parsed->chunk, chunk);
}

bool Orvalline::appendWithOwnValues(StateChunk& state, framework::ByteChunk& chunk) const {
    state.values.clear();
    for (int i = 0; i < kNumParams; ++i)
        state.values.push_back(GetParam(i).value());
    state.hostBypass = GetHostBypass();
    const std::vector<uint8_t> bytes = state.bytes();
    return chunk.putBytes(bytes.data(), static_cast<int>(bytes.size())) > 0;
}

// A chunk that starts with the magic is ours, whole or damaged; only one without it is read in
// the framework's plain format.
int Orvalline::StateEnd(const framework::ByteChunk& chunk, int startPos) const {
    if (!beginsWithMagic(chunk, startPos)) return ParamsEnd(chunk, startPos);
    const std::optional<StateChunk::Parsed> parsed = parseAt(chunk, startPos);
    return parsed ? startPos + static_cast<int>(parsed->valuesEnd) : -1;
}

int Orvalline::UnserializeState(const framework::ByteChunk& chunk, int startPos) {
    if (!beginsWithMagic(chunk, startPos)) return UnserializeParams(chunk, startPos);
    const std::optional<StateChunk::Parsed> parsed = parseAt(chunk, startPos);
    if (!parsed) return -1;
    applyState(parsed->chunk);
    return startPos + static_cast<int>(parsed->valuesEnd);
}

void Orvalline::applyState(const StateChunk& state) {
    editor_.setColourTheme(state.colourTheme);
    editor_.restoreEditorSize(state.editorWidth, state.editorHeight);

    for (int i = 0; i < kNumParams; ++i) {
        framework::Parameter& param = GetParam(i);
        if (static_cast<size_t>(i) < state.values.size())
            param.set(state.values[static_cast<size_t>(i)]);
        else
            param.setToDefault();
    }
    presets_.restoreFromState(state.presetName, state.presetModified);
    AnnounceAllParams();
}

}  // namespace core
