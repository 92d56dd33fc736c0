#include "tests/engine/reference/ReductionDetector.h"

#include <algorithm>
#include <cmath>

namespace reference::dsp {
namespace {

double attackFactor(double sampleRate, double timeMs) { return 1.0 - std::exp(-1000.0 / (sampleRate * timeMs)); }

// Attack is a one-pole glide towards a higher target. Release falls by about r dB per sample while
// far above the target and becomes exponential within a few knees of it; expm1 keeps the small
// steps near the target accurate. The snap ends the approach once it is within 1e-6 dB.
double envelopeStep(double env, double target, double attack, double rate, double knee) {
    if (target > env) return env + (target - env) * attack;
    const double e = env - rate * -std::expm1(-(env - target) / knee);
    return e - target < 1e-6 ? target : e;
}

}  // namespace

void ReductionDetector::configure(const DetectorSettings& settings) {
    settings_ = settings;
    const double fs = sampleRate_;
    a1_ = attackFactor(fs, settings.attack1Ms);
    a2_ = attackFactor(fs, settings.attack2Ms);
    w_ = std::clamp(settings.blend, 0.0, 1.0);
    r1_ = settings.knee1Db * 1000.0 / (fs * settings.release1Ms);
    r2_ = settings.knee2Db * 1000.0 / (fs * settings.release2Ms);
    k1_ = settings.knee1Db;
    k2_ = settings.knee2Db;
    d_ = std::clamp(settings.slowDepth, 0.0, 0.5);
    s_ = attackFactor(fs, settings.slowMs);
}

void ReductionDetector::clear() { env1_ = env2_ = slow_ = out_ = 0.0; }

double ReductionDetector::step(double targetDb) {
    env1_ = envelopeStep(env1_, targetDb, a1_, r1_, k1_);
    env2_ = envelopeStep(env2_, targetDb, a2_, r2_, k2_);
    const double blended = (1.0 - w_) * env2_ + w_ * env1_;
    slow_ = slow_ + (blended - slow_) * s_;
    if (slow_ < 1e-6) slow_ = 0.0;
    out_ = std::max(0.0, blended - slow_ * d_);
    return out_;
}

bool ReductionDetector::hasFiniteState() const { return std::isfinite(env1_ + env2_ + slow_ + out_); }

}  // namespace reference::dsp
