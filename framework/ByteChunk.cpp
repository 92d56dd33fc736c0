#include "framework/ByteChunk.h"

#include <bit>
#include <cstring>

namespace framework {

ByteChunk::ByteChunk(const void* data, int size) { putBytes(data, size); }

int ByteChunk::putBytes(const void* data, int size) {
    if (size > 0) {
        const auto* first = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), first, first + size);
    }
    return this->size();
}

int ByteChunk::putInt32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t le[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    return putBytes(le, 4);
}

int ByteChunk::putDouble(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    uint8_t le[8];
    for (int i = 0; i < 8; ++i)
        le[i] = static_cast<uint8_t>(bits >> (8 * i));
    return putBytes(le, 8);
}

bool ByteChunk::holds(int position, int size) const {
    return position >= 0 && size >= 0 && static_cast<int64_t>(position) + size <= this->size();
}

int ByteChunk::getBytes(int position, void* out, int size) const {
    if (!holds(position, size)) return -1;
    if (size > 0) std::memcpy(out, bytes_.data() + position, static_cast<size_t>(size));
    return position + size;
}

int ByteChunk::getInt32(int position, int32_t& value) const {
    if (!holds(position, 4)) return -1;
    const uint8_t* p = bytes_.data() + position;
    const uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    value = static_cast<int32_t>(bits);
    return position + 4;
}

int ByteChunk::getDouble(int position, double& value) const {
    if (!holds(position, 8)) return -1;
    const uint8_t* p = bytes_.data() + position;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t{p[i]} << (8 * i);
    value = std::bit_cast<double>(bits);
    return position + 8;
}

}  // namespace framework
