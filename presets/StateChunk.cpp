#include "presets/StateChunk.h"

#include "framework/Text.h"

#include <bit>

namespace presets {

namespace {

void putInt32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void putDouble(std::vector<std::uint8_t>& out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Reads fields in order and remembers the first one that did not fit.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t position() const { return position_; }
    std::size_t left() const { return ok_ ? bytes_.size() - position_ : 0; }

    std::int32_t int32() {
        std::uint32_t bits = 0;
        if (take(4))
            for (int i = 3; i >= 0; --i)
                bits = bits << 8 | bytes_[position_ - 4 + static_cast<std::size_t>(i)];
        return static_cast<std::int32_t>(bits);
    }
    double float64() {
        std::uint64_t bits = 0;
        if (take(8))
            for (int i = 7; i >= 0; --i)
                bits = bits << 8 | bytes_[position_ - 8 + static_cast<std::size_t>(i)];
        return std::bit_cast<double>(bits);
    }
    std::string text(std::size_t length) {
        if (!take(length)) return {};
        return {reinterpret_cast<const char*>(bytes_.data() + position_ - length), length};
    }

private:
    bool take(std::size_t count) {
        if (!ok_ || count > bytes_.size() - position_) return ok_ = false;
        position_ += count;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace

std::vector<std::uint8_t> StateChunk::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(size());
    putInt32(out, kMagic);
    putInt32(out, version);
    putInt32(out, colourTheme);
    putInt32(out, editorWidth);
    putInt32(out, editorHeight);
    putInt32(out, static_cast<std::int32_t>(presetName.size()));
    out.insert(out.end(), presetName.begin(), presetName.end());
    putInt32(out, presetModified ? 1 : 0);
    putInt32(out, static_cast<std::int32_t>(values.size()));
    for (const double value : values)
        putDouble(out, value);
    putInt32(out, hostBypass ? 1 : 0);
    return out;
}

bool StateChunk::beginsWithMagic(std::span<const std::uint8_t> bytes) {
    FieldReader reader(bytes);
    return reader.int32() == kMagic && reader.ok();
}

std::optional<StateChunk::Parsed> StateChunk::parse(std::span<const std::uint8_t> bytes) {
    FieldReader reader(bytes);
    if (reader.int32() != kMagic || !reader.ok()) return std::nullopt;
    Parsed parsed;
    StateChunk& chunk = parsed.chunk;
    chunk.version = reader.int32();
    chunk.colourTheme = reader.int32();
    chunk.editorWidth = reader.int32();
    chunk.editorHeight = reader.int32();
    const std::int32_t nameLength = reader.int32();
    if (nameLength < 0) return std::nullopt;
    chunk.presetName = framework::toValidUtf8(reader.text(static_cast<std::size_t>(nameLength)));
    chunk.presetModified = reader.int32() != 0;
    const std::int32_t count = reader.int32();
    if (!reader.ok() || count < 0 || static_cast<std::size_t>(count) > reader.left() / 8) return std::nullopt;
    chunk.values.resize(static_cast<std::size_t>(count));
    for (double& value : chunk.values)
        value = reader.float64();
    parsed.valuesEnd = reader.position();
    chunk.hostBypass = reader.int32() != 0;
    if (!reader.ok()) return std::nullopt;
    return parsed;
}

}  // namespace presets
