#include "core/Orvalline.h"

#include "core/EditorSizing.h"
#include "presets/PresetStore.h"

#include <cmath>

namespace {

constexpr int32_t kChunkMagic = presets::PresetStore::kStateChunkMagic;
constexpr int32_t kChunkVersion = 1;

} // namespace

bool Orvalline::SerializeState(framework::ByteChunk& chunk) const {
    chunk.putInt32(kChunkMagic);
    chunk.putInt32(kChunkVersion);
    chunk.putInt32(colourThemeIndex_.load());
    const auto [width, height] = logicalEditorSize();
    chunk.putInt32(width);
    chunk.putInt32(height);
    const std::string name = CurrentPresetName();
    chunk.putInt32(static_cast<int32_t>(name.size()));
    chunk.putString(name);
    chunk.putInt32(presetModified_.load() || carriedModified_.load() ? 1 : 0);
    chunk.putInt32(kNumParams);
    for (int i = 0; i < kNumParams; ++i)
        chunk.putDouble(GetParam(i).value());
    return chunk.putInt32(GetHostBypass() ? 1 : 0) > 0;
}

int Orvalline::UnserializeState(const framework::ByteChunk& chunk, int startPos) {
    int32_t magic = 0;
    if (startPos < 0 || chunk.getInt32(startPos, magic) < 0 || magic != kChunkMagic)
        return UnserializeParams(chunk, startPos);

    int32_t theme = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t nameLength = 0;
    int position = startPos + 8;  // the version is not examined
    position = chunk.getInt32(position, theme);
    position = chunk.getInt32(position, width);
    position = chunk.getInt32(position, height);
    position = chunk.getInt32(position, nameLength);
    // A negative length would move the read backwards into the header: the header is damaged.
    if (position < 0 || nameLength < 0)
        return UnserializeParams(chunk, startPos);

    std::string name;
    const int64_t nameEnd = int64_t{startPos} + 24 + nameLength;
    if (nameEnd <= chunk.size()) {
        name.resize(static_cast<size_t>(nameLength));
        chunk.getBytes(startPos + 24, name.data(), nameLength);
        position = static_cast<int>(nameEnd);
    } else {
        position = -1;  // runs past the end: the fields after it are unreadable
    }

    int32_t modified = 0;
    int32_t count = 0;
    position = chunk.getInt32(position, modified);
    position = chunk.getInt32(position, count);
    if (position < 0 || count < 0)
        return UnserializeParams(chunk, startPos);

    if (theme < 0 || theme >= kColourThemeCount)
        theme = 0;
    if (colourThemeIndex_.exchange(theme) != theme)
        relayoutRequested_.store(true);

    if (width > 0 && height > 0 && std::fabs(static_cast<double>(width) / height - 1.4173229) > 0.01) {
        width = editor_sizing::kBaseWidth;
        height = editor_sizing::kBaseHeight;
    }
    restoredEditorWidth_.store(width);
    restoredEditorHeight_.store(height);
    if (!GetUI() && width > 0 && height > 0) {
        int windowWidth = editor_sizing::roundHalfAway(static_cast<double>(width) * static_cast<double>(screenScale_));
        int windowHeight = editor_sizing::roundHalfAway(static_cast<double>(height) * static_cast<double>(screenScale_));
        editor_sizing::constrain(windowWidth, windowHeight, screenScale_);
        SetEditorSize(windowWidth, windowHeight);
    }

    for (int i = 0; i < kNumParams; ++i)
        GetParam(i).setToDefault();
    for (int32_t i = 0; i < count; ++i) {
        double value = 0.0;
        position = chunk.getDouble(position, value);
        if (position < 0)
            return -1;  // truncated: what was read stays, the rest keeps its default
        if (i < kNumParams)
            GetParam(i).set(value);
    }

    {
        std::lock_guard lock(presetNameLock_);
        currentPresetName_ = std::move(name);
    }
    carriedModified_.store(modified != 0);
    presetModified_.store(false);
    baselinePending_.store(true);
    AnnounceAllParams();
    return position;
}
