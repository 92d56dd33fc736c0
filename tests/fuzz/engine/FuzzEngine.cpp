// Feeds the engine an arbitrary parameter snapshot and arbitrary stereo samples (any bit pattern:
// NaNs, infinities, subnormals and finite values of every size), in host blocks of arbitrary
// lengths, with the snapshot changing between blocks. Whatever comes in, every output sample must be
// finite and no larger than the engine's output guard, the largest 32-bit float, so that no host
// buffer ever receives an infinity.
//
// Input layout: a snapshot (kSnapshotBytes), then repeated [block length byte, snapshot-change
// byte, block samples as little-endian doubles, left and right interleaved].

#include "engine/DynamicsEngine.h"
#include "engine/dsp/VectorMath.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads the input front to back; past its end it yields zeros.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double raw() {
        std::uint8_t bytes[8] = {};
        for (std::uint8_t& b : bytes)
            b = byte();
        double value = 0.0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // A setting from -2x to +2x the span around its range, or now and then any bit pattern.
    double setting(double low, double high) {
        const std::uint8_t choice = byte();
        if (choice == 255) return raw();
        return low + (high - low) * (choice / 63.75 - 1.5);
    }
    bool flag() { return (byte() & 1) != 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

engine::EngineParams snapshot(Reader& in) {
    engine::EngineParams p;
    p.inputDb = in.setting(-18.0, 18.0);
    p.driveDb = in.setting(-24.0, 36.0);
    p.ratioIndex = static_cast<std::int8_t>(in.byte());
    p.attack = in.setting(1.0, 7.0);
    p.release = in.setting(1.0, 7.0);
    p.leftEnabled = in.flag();
    p.peakReduction = in.setting(0.0, 10.0);
    p.kr2bEnabled = in.flag();
    p.kr2bLimit = in.flag();
    p.kr2bFirst = in.flag();
    p.outputDb = in.setting(-24.0, 24.0);
    p.active = in.flag();
    p.autoGain = in.flag();
    p.leftModelXt = in.flag();
    p.xtRatioIndex = static_cast<std::int8_t>(in.byte());
    p.xtDrive = in.setting(0.0, 10.0);
    p.xtAttack = in.setting(0.0, 10.0);
    p.xtRelease = in.setting(0.0, 10.0);
    p.xtDistortion = in.flag();
    p.xtSaturation = in.flag();
    p.xtWarmth = in.flag();
    p.mix = in.setting(0.0, 1.0);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto engine = std::make_unique<engine::DynamicsEngine>();
    Reader in(data, size);
    engine->reset(48000.0);
    engine::EngineParams params = snapshot(in);
    std::vector<double> left, right;
    while (in.more()) {
        const int frames = in.byte() * 4 + 1;  // 1 to 1021: shorter and longer than a sub-block
        if ((in.byte() & 7) == 0) params = snapshot(in);
        left.resize(frames);
        right.resize(frames);
        for (int k = 0; k < frames; ++k) {
            left[k] = in.raw();
            right[k] = in.raw();
        }
        double* channels[2] = {left.data(), right.data()};
        engine->updateParameters(params);
        engine->process(channels, channels, 2, frames);
        for (int k = 0; k < frames; ++k)
            if (!(std::abs(left[k]) <= engine::dsp::kLoudestOutput &&
                  std::abs(right[k]) <= engine::dsp::kLoudestOutput))
                std::abort();
        if (!std::isfinite(engine->leftStageReductionDb()) || !std::isfinite(engine->rightStageReductionDb()))
            std::abort();
    }
    return 0;
}
