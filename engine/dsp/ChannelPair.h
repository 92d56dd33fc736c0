#pragma once

#include <bit>
#include <cstdint>

namespace engine::dsp {

// The two engine channels side by side in one SSE2 register (part of every x86-64 CPU), for the
// filters and colour stages whose recursions run along each channel. Each lane computes exactly
// what the same code computes on a double for its channel.
using ChannelPair = double __attribute__((vector_size(16)));

inline ChannelPair absolute(ChannelPair x) {
    using Bits = std::uint64_t __attribute__((vector_size(16)));
    constexpr std::uint64_t kMagnitude = 0x7FFF'FFFF'FFFF'FFFFull;
    return std::bit_cast<ChannelPair>(std::bit_cast<Bits>(x) & Bits{kMagnitude, kMagnitude});
}

// Every memory of a filter or a colour stage, as the magnitudes of both lanes added up: not finite
// when one is not (a NaN or an infinity), 0 only when all are zeros.
template <class... Pairs>
double memorySize(Pairs... memories) {
    const ChannelPair sum = (absolute(memories) + ...);
    return sum[0] + sum[1];
}

// std::max(0.0, x) lane by lane: a NaN gives 0.
inline ChannelPair atLeastZero(ChannelPair x) { return 0.0 < x ? x : ChannelPair{}; }

// The larger and the smaller of each lane's pair.
inline ChannelPair larger(ChannelPair a, ChannelPair b) { return a < b ? b : a; }
inline ChannelPair smaller(ChannelPair a, ChannelPair b) { return b < a ? b : a; }

// x with the sign of `sign`, lane by lane.
inline ChannelPair withSignOf(ChannelPair x, ChannelPair sign) {
    using Bits = std::uint64_t __attribute__((vector_size(16)));
    constexpr std::uint64_t kSign = 0x8000'0000'0000'0000ull;
    return std::bit_cast<ChannelPair>((std::bit_cast<Bits>(absolute(x))) |
                                      (std::bit_cast<Bits>(sign) & Bits{kSign, kSign}));
}

// Frame k of up to two channels; a single channel fills both lanes.
inline ChannelPair loadFrame(const double* const* channels, int channelCount, int k) {
    return ChannelPair{channels[0][k], channels[channelCount > 1 ? 1 : 0][k]};
}

inline void storeFrame(double* const* channels, int channelCount, int k, ChannelPair x) {
    channels[0][k] = x[0];
    if (channelCount > 1) channels[1][k] = x[1];
}

}  // namespace engine::dsp
