#pragma once

#include <array>

namespace reference {

// The engine works through each host block in sub-blocks of at most this many frames; it is also
// the granularity of the gain-reduction reports.
inline constexpr int kSubBlockFrames = 64;
// Channels that go through the engine; any further channels pass through.
inline constexpr int kEngineChannels = 2;

// Fixed scratch for one sub-block: two channels of 64 samples, with the channel pointers the
// models take.
struct SubBlockBuffer {
    std::array<std::array<double, kSubBlockFrames>, kEngineChannels> samples{};

    double* const* channels() {
        pointers_ = {samples[0].data(), samples[1].data()};
        return pointers_.data();
    }
    double* operator[](int channel) { return samples[channel].data(); }
    void copyFrom(const SubBlockBuffer& other) { samples = other.samples; }

private:
    std::array<double*, kEngineChannels> pointers_{};
};

}  // namespace reference
