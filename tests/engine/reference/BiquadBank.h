#pragma once

#include <array>

namespace reference::dsp {

// Channels a filter bank or a per-channel memory set serves.
inline constexpr int kMaxFilterChannels = 8;

// Eight second-order sections, one per channel, all designed alike (transposed direct form II).
// A fresh bank passes its input unchanged.
class BiquadBank {
public:
    // [audio thread] Designs from the audio-EQ cookbook formulas; frequencies above 0.49 x the
    // sample rate are designed at 0.49 x the sample rate. States are kept.
    void designPeaking(double frequencyHz, double gainDb, double q, double sampleRate);
    void designHighShelf(double frequencyHz, double gainDb, double q, double sampleRate);
    void designLowPass(double frequencyHz, double q, double sampleRate);
    void designHighPass(double frequencyHz, double q, double sampleRate);

    // [audio thread] Runs section `channel` on one sample.
    double run(int channel, double x) {
        State& s = states_[channel];
        const double y = b0_ * x + s.s1;
        s.s1 = b1_ * x - a1_ * y + s.s2;
        s.s2 = b2_ * x - a2_ * y;
        return y;
    }

    // [audio thread] Clears the states of all sections; the design stays.
    void clear();
    bool hasFiniteState() const;

private:
    struct State {
        double s1 = 0.0;
        double s2 = 0.0;
    };
    void setNormalised(double b0, double b1, double b2, double a0, double a1, double a2);

    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    std::array<State, kMaxFilterChannels> states_{};
};

}  // namespace reference::dsp
