#pragma once

#include "engine/dsp/ReductionDetector.h"

namespace reference::dsp {

using engine::dsp::DetectorSettings;

// Smooths a target gain reduction in dB, one frame at a time. Works in dB of reduction:
// 0 is no reduction, larger values are more.
class ReductionDetector {
public:
    // [audio thread] Stores the rate; the owner configures again afterwards.
    void setSampleRate(double sampleRate) { sampleRate_ = sampleRate; }
    // [audio thread] Stores the settings and recomputes the coefficients; the state is kept.
    void configure(const DetectorSettings& settings);
    // [audio thread]
    void clear();
    // [audio thread] Returns the smoothed reduction (0 or more) for this frame's target.
    double step(double targetDb);

    const DetectorSettings& settings() const { return settings_; }
    double output() const { return out_; }
    bool hasFiniteState() const;

private:
    double sampleRate_ = 48000.0;
    DetectorSettings settings_{};
    // a: attack factors; r: release rates in dB per sample; k: release knees in dB;
    // w: blend weight; d: slow depth; s: slow-average factor.
    double a1_ = 1.0, a2_ = 1.0, w_ = 0.5, r1_ = 0.0, r2_ = 0.0, k1_ = 1.0, k2_ = 1.0, d_ = 0.0, s_ = 0.0;
    double env1_ = 0.0, env2_ = 0.0, slow_ = 0.0, out_ = 0.0;
};

}  // namespace reference::dsp
