// The instance's state chunk: writing it, and restoring it all at once or not at all. Both run
// on any host thread and touch no editor object; the idle tick shows what a restore changed.
#include "core/Orvalline.h"

#include "core/EditorSizing.h"
#include "presets/StateChunk.h"

#include <cmath>
#include <span>

using presets::StateChunk;

namespace {

std::optional<StateChunk::Parsed> parseAt(const framework::ByteChunk& chunk, int startPos) {
    if (startPos < 0 || startPos > chunk.size())
        return std::nullopt;
    return StateChunk::parse(std::span(chunk.data(), static_cast<size_t>(chunk.size())).subspan(static_cast<size_t>(startPos)));
}

bool beginsWithMagic(const framework::ByteChunk& chunk, int startPos) {
    return startPos >= 0 && startPos <= chunk.size() &&
           StateChunk::beginsWithMagic(std::span(chunk.data() + startPos, static_cast<size_t>(chunk.size() - startPos)));
}

} // namespace

bool Orvalline::SerializeState(framework::ByteChunk& chunk) const {
    StateChunk state;
    state.colourTheme = colourThemeIndex_.load();
    const auto [width, height] = logicalEditorSize();
    state.editorWidth = width;
    state.editorHeight = height;
    state.presetName = CurrentPresetName();
    state.presetModified = presetModified_.load() || carriedModified_.load();
    for (int i = 0; i < kNumParams; ++i)
        state.values.push_back(GetParam(i).value());
    state.hostBypass = GetHostBypass();
    const std::vector<uint8_t> bytes = state.bytes();
    return chunk.putBytes(bytes.data(), static_cast<int>(bytes.size())) > 0;
}

// A chunk that starts with the magic is ours, whole or damaged; only one without it is read in
// the framework's plain format.
int Orvalline::StateEnd(const framework::ByteChunk& chunk, int startPos) const {
    if (!beginsWithMagic(chunk, startPos))
        return ParamsEnd(chunk, startPos);
    const std::optional<StateChunk::Parsed> parsed = parseAt(chunk, startPos);
    return parsed ? startPos + static_cast<int>(parsed->valuesEnd) : -1;
}

int Orvalline::UnserializeState(const framework::ByteChunk& chunk, int startPos) {
    if (!beginsWithMagic(chunk, startPos))
        return UnserializeParams(chunk, startPos);
    const std::optional<StateChunk::Parsed> parsed = parseAt(chunk, startPos);
    if (!parsed)
        return -1;
    applyState(parsed->chunk);
    return startPos + static_cast<int>(parsed->valuesEnd);
}

void Orvalline::applyState(const StateChunk& state) {
    const int theme = state.colourTheme >= 0 && state.colourTheme < kColourThemeCount ? state.colourTheme : 0;
    if (colourThemeIndex_.exchange(theme) != theme)
        relayoutRequested_.store(true);

    int width = state.editorWidth;
    int height = state.editorHeight;
    if (width > 0 && height > 0 &&
        std::fabs(static_cast<double>(width) / height - static_cast<double>(editor_sizing::kAspectRatio)) > 0.01) {
        width = editor_sizing::kBaseWidth;
        height = editor_sizing::kBaseHeight;
    }
    restoredEditorWidth_.store(width);
    restoredEditorHeight_.store(height);
    if (width > 0 && height > 0)
        requestEditorSize(width, height);

    for (int i = 0; i < kNumParams; ++i) {
        framework::Parameter& param = GetParam(i);
        if (static_cast<size_t>(i) < state.values.size())
            param.set(state.values[static_cast<size_t>(i)]);
        else
            param.setToDefault();
    }
    {
        std::lock_guard lock(presetNameLock_);
        currentPresetName_ = state.presetName;
    }
    carriedModified_.store(state.presetModified);
    presetModified_.store(false);
    baselinePending_.store(true);
    AnnounceAllParams();
}
