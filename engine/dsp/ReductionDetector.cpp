#include "engine/dsp/ReductionDetector.h"

#include <algorithm>
#include <cmath>

namespace engine::dsp {
namespace {

double attackFactor(double sampleRate, double timeMs) { return 1.0 - std::exp(-1000.0 / (sampleRate * timeMs)); }

}  // namespace

void ReductionDetector::configure(const DetectorSettings& settings) {
    settings_ = settings;
    const double fs = sampleRate_;
    core_.a1 = attackFactor(fs, settings.attack1Ms);
    core_.a2 = attackFactor(fs, settings.attack2Ms);
    core_.w = std::clamp(settings.blend, 0.0, 1.0);
    core_.r1 = settings.knee1Db * 1000.0 / (fs * settings.release1Ms);
    core_.r2 = settings.knee2Db * 1000.0 / (fs * settings.release2Ms);
    core_.inverseKnee1 = 1.0 / settings.knee1Db;
    core_.inverseKnee2 = 1.0 / settings.knee2Db;
    core_.d = std::clamp(settings.slowDepth, 0.0, 0.5);
    core_.s = attackFactor(fs, settings.slowMs);
}

void ReductionDetector::clear() { core_.env1 = core_.env2 = core_.slow = core_.out = 0.0; }

void ReductionDetector::fadeSlowAverage(int frames) {
    core_.out = 0.0;
    if (core_.slow == 0.0) return;
    // Each step is slow + (0 - slow) s, that is slow (1 - s); their product by squaring. It is
    // within a few units in the last place of the steps one by one, on a value that stays below
    // anything the output shows until the signal returns.
    double factor = 1.0;
    double power = 1.0 - core_.s;
    for (int n = frames; n > 0; n >>= 1, power *= power)
        if (n & 1) factor *= power;
    const double slow = core_.slow * factor;
    core_.slow = slow < 1e-6 ? 0.0 : slow;
}

bool ReductionDetector::hasFiniteState() const {
    return std::isfinite(core_.env1 + core_.env2 + core_.slow + core_.out);
}

}  // namespace engine::dsp
