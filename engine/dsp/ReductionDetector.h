#pragma once

#include "engine/dsp/VectorMath.h"

namespace engine::dsp {

// Time behaviour of a detector: two envelopes with their own attack and knee-shaped release,
// blended, minus a share of their slow average.
struct DetectorSettings {
    double attack1Ms = 1.0;
    double attack2Ms = 10.0;
    double blend = 0.5;  // weight of envelope 1
    double knee1Db = 4.0;
    double release1Ms = 300.0;
    double knee2Db = 4.0;
    double release2Ms = 1000.0;
    double slowDepth = 0.0;  // 0..0.5
    double slowMs = 500.0;
};

// Smooths a target gain reduction in dB, one frame at a time. Works in dB of reduction:
// 0 is no reduction, larger values are more. Attack is a one-pole glide towards a higher target.
// Release falls by about r dB per sample while far above the target and becomes exponential within
// a few knees of it, then snaps onto the target once within 1e-6 dB.
class ReductionDetector {
public:
    // [audio thread] Stores the rate; the owner configures again afterwards.
    void setSampleRate(double sampleRate) { sampleRate_ = sampleRate; }
    // [audio thread] Stores the settings and recomputes the coefficients; the state is kept.
    void configure(const DetectorSettings& settings);
    // [audio thread]
    void clear();
    // [audio thread] What the lock-step pass (dsp::runDetectors) works on: the engine runs every
    // detector in it, beside others.
    DetectorCore& core() { return core_; }

    const DetectorSettings& settings() const { return settings_; }
    double output() const { return core_.out; }
    bool hasFiniteState() const;
    // [audio thread] Whether both envelopes are at 0, where a target of 0 keeps them.
    bool envelopesAtRest() const { return core_.env1 == 0.0 && core_.env2 == 0.0; }
    // [audio thread] `frames` steps with a target of 0 for a detector whose envelopes are at 0:
    // they stay there and the result is 0, but a slow average can take minutes to fall below its
    // 1e-6 floor, so it falls by all the steps' factors at once.
    void fadeSlowAverage(int frames);

private:
    double sampleRate_ = 48000.0;
    DetectorSettings settings_{};
    DetectorCore core_;
};

}  // namespace engine::dsp
