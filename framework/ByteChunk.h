#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace framework {

// A growable byte buffer for state images. Values are stored little-endian whatever the machine.
// The readers take a position and return the position after the value, or -1 when the position
// is negative or the value does not lie wholly inside the chunk; a -1 fed into the next read
// fails that read too, so a sequence of reads can be checked once at the end.
class ByteChunk {
public:
    ByteChunk() = default;
    ByteChunk(const void* data, int size);

    int size() const { return static_cast<int>(bytes_.size()); }
    const uint8_t* data() const { return bytes_.data(); }
    void clear() { bytes_.clear(); }

    // Each returns the new size of the chunk.
    int putBytes(const void* data, int size);
    int putInt32(int32_t value);
    int putDouble(double value);
    int putString(std::string_view text) { return putBytes(text.data(), static_cast<int>(text.size())); }

    int getBytes(int position, void* out, int size) const;
    int getInt32(int position, int32_t& value) const;
    int getDouble(int position, double& value) const;

private:
    bool holds(int position, int size) const;

    std::vector<uint8_t> bytes_;
};

}  // namespace framework
