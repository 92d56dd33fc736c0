#pragma once

#include <array>

#include "engine/dsp/ChannelPair.h"

namespace engine::dsp {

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
        double y = 0.0;
        run(channel, &x, &y, 1);
        return y;
    }

    // [audio thread] Runs section `channel` over a block; `in` and `out` may be the same.
    void run(int channel, const double* in, double* out, int frames) {
        State s = states_[channel];
        const Design design = design_;
        for (int k = 0; k < frames; ++k)
            out[k] = design.step(in[k], s.s1, s.s2);
        states_[channel] = s;
    }

    // [audio thread] Runs sections 0 and 1 over a block of one or two channels, side by side;
    // `in` and `out` may be the same. With one channel, section 1 follows section 0.
    void run(const double* const* in, double* const* out, int channelCount, int frames);

    // [audio thread] What one bank's two-channel run takes, and over how many frames.
    struct Job {
        BiquadBank* bank;
        const double* const* in;
        double* const* out;
        int frames = 0;
    };
    // Most banks one runAll steps together.
    static constexpr int kMostJobs = 3;
    // [audio thread] Up to three banks' two-channel runs in one loop over the frames they all have,
    // so that their recursions overlap; each comes out exactly as if run alone.
    static void runAll(const Job* jobs, int count, int channelCount);

    // The states of sections 0 and 1 side by side, for loops that keep them in registers and
    // step them with Design::step.
    struct PairState {
        ChannelPair s1;
        ChannelPair s2;
    };
    PairState pairState() const {
        return {ChannelPair{states_[0].s1, states_[1].s1}, ChannelPair{states_[0].s2, states_[1].s2}};
    }
    void setPairState(const PairState& s) {
        states_[0] = {s.s1[0], s.s2[0]};
        states_[1] = {s.s1[1], s.s2[1]};
    }

    // The normalised design and one step of the transposed direct form II with it, on a double or
    // on a pair of channels. The step is rearranged so that the recursion from s1 to s1 is a
    // multiply and a subtraction: with y = b0 x + s1 substituted, s1' = (b1 - a1 b0) x + s2 - a1 s1
    // and s2' = (b2 - a2 b0) x - a2 s1, so c1 and c2 hold those differences. Loops take the design
    // by value: held in a local, it stays in registers, where the bank's own copy would be
    // reloaded after every store through a sample pointer (which might alias it).
    struct Design {
        double b0 = 1.0, c1 = 0.0, c2 = 0.0, a1 = 0.0, a2 = 0.0;

        template <class T>
        T step(T x, T& s1, T& s2) const {
            const T y = b0 * x + s1;
            const T next = (c1 * x + s2) - a1 * s1;
            s2 = c2 * x - a2 * s1;
            s1 = next;
            return y;
        }
    };
    // [any thread]
    Design design() const { return design_; }

    // [any thread] Whether the two banks have the same design and states, bit for bit, so that
    // they turn the same input into the same output.
    bool identicalTo(const BiquadBank& other) const;

    // [audio thread] Clears the states of all sections; the design stays.
    void clear();
    // [any thread] The largest pole radius of the design: how slowly a section's memory fades.
    double slowestPoleRadius() const;
    // [audio thread] The sum of the states' magnitudes: not finite when one is not, 0 when clear.
    double memorySize() const;

private:
    struct State {
        double s1 = 0.0;
        double s2 = 0.0;
    };
    template <int Count>
    static void runTogether(const Job* jobs, int channelCount, int begin, int end);
    void setNormalised(double b0, double b1, double b2, double a0, double a1, double a2);

    Design design_;
    std::array<State, kMaxFilterChannels> states_{};
};

}  // namespace engine::dsp
