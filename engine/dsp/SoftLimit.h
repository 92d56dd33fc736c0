#pragma once

#include "engine/dsp/ChannelPair.h"

namespace engine::dsp {

// x itself while |x| <= range; beyond it, a quadratic knee with the sign of x that leaves the range
// with the same value and slope, rises monotonically and flattens out at range + headroom, which
// it reaches 2 x headroom beyond the range. Branch-free and without a division, and exact inside
// the range (the knee adds exactly 0 there).
class SoftLimit {
public:
    SoftLimit(double range, double headroom)
        : range_{range, range}, kneeSpan_{2.0 * headroom, 2.0 * headroom}, curvature_{0.25 / headroom,
                                                                                      0.25 / headroom} {}

    ChannelPair operator()(ChannelPair x) const { return withSignOf(magnitude(absolute(x)), x); }

    // The limited magnitude of a magnitude.
    ChannelPair magnitude(ChannelPair m) const {
        const ChannelPair beyond = smaller(larger(m, range_) - range_, kneeSpan_);
        return smaller(m, range_) + (beyond - beyond * beyond * curvature_);
    }

private:
    ChannelPair range_;
    ChannelPair kneeSpan_;
    ChannelPair curvature_;
};

}  // namespace engine::dsp
