#pragma once

#include "engine/dsp/ChannelPair.h"

namespace engine::dsp {

// x itself while |x| <= range; beyond it, range + headroom * t / (t + headroom) with the sign of x,
// t = |x| - range: the same value and slope at the join, rising monotonically towards
// range + headroom and never reaching it. Branch-free, and exact inside the range (the added term
// is exactly 0 there). Finite for every finite x.
inline ChannelPair softLimit(ChannelPair x, double range, double headroom) {
    const ChannelPair magnitude = absolute(x);
    const ChannelPair rangePair = {range, range};
    const ChannelPair headroomPair = {headroom, headroom};
    const ChannelPair beyond = larger(magnitude, rangePair) - rangePair;
    const ChannelPair limited = smaller(magnitude, rangePair) + headroomPair * (beyond / (beyond + headroomPair));
    return withSignOf(limited, x);
}

}  // namespace engine::dsp
