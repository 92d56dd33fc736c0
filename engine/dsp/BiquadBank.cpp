#include "engine/dsp/BiquadBank.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace engine::dsp {
namespace {

struct Angle {
    double cs;     // cos w
    double alpha;  // sin w / (2Q)
};

Angle angleFor(double frequencyHz, double q, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * std::min(frequencyHz, 0.49 * sampleRate) / sampleRate;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

}  // namespace

void BiquadBank::setNormalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    const double n0 = b0 / a0;
    const double n1 = a1 / a0;
    const double n2 = a2 / a0;
    design_ = {n0, b1 / a0 - n1 * n0, b2 / a0 - n2 * n0, n1, n2};
}

void BiquadBank::designPeaking(double frequencyHz, double gainDb, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    const double a = std::pow(10.0, gainDb / 40.0);
    setNormalised(1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs, 1.0 - alpha / a);
}

void BiquadBank::designHighShelf(double frequencyHz, double gainDb, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double lift = 2.0 * std::sqrt(a) * alpha;
    setNormalised(a * ((a + 1.0) + (a - 1.0) * cs + lift), -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
                  a * ((a + 1.0) + (a - 1.0) * cs - lift), (a + 1.0) - (a - 1.0) * cs + lift,
                  2.0 * ((a - 1.0) - (a + 1.0) * cs), (a + 1.0) - (a - 1.0) * cs - lift);
}

void BiquadBank::designLowPass(double frequencyHz, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    setNormalised((1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void BiquadBank::designHighPass(double frequencyHz, double q, double sampleRate) {
    const auto [cs, alpha] = angleFor(frequencyHz, q, sampleRate);
    setNormalised((1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void BiquadBank::run(const double* const* in, double* const* out, int channelCount, int frames) {
    const Job job{this, in, out, frames};
    runTogether<1>(&job, channelCount, 0, frames);
}

void BiquadBank::runAll(const Job* jobs, int count, int channelCount) {
    assert(count <= kMostJobs);
    int shortest = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i)
        shortest = std::min(shortest, jobs[i].frames);
    if (count == 3) runTogether<3>(jobs, channelCount, 0, shortest);
    if (count == 2) runTogether<2>(jobs, channelCount, 0, shortest);
    if (count == 1) runTogether<1>(jobs, channelCount, 0, shortest);
    // A longer run (the last sub-block of a host block can be shorter than the one before)
    // finishes on its own.
    for (int i = 0; i < count; ++i)
        if (jobs[i].frames > shortest) runTogether<1>(jobs + i, channelCount, shortest, jobs[i].frames);
}

template <int Count>
void BiquadBank::runTogether(const Job* jobs, int channelCount, int begin, int end) {
    PairState s[Count];
    Design design[Count];
    for (int i = 0; i < Count; ++i) {
        s[i] = jobs[i].bank->pairState();
        design[i] = jobs[i].bank->design_;
    }
    for (int k = begin; k < end; ++k)
        for (int i = 0; i < Count; ++i)
            storeFrame(jobs[i].out, channelCount, k,
                       design[i].step(loadFrame(jobs[i].in, channelCount, k), s[i].s1, s[i].s2));
    for (int i = 0; i < Count; ++i)
        jobs[i].bank->setPairState(s[i]);
}

bool BiquadBank::identicalTo(const BiquadBank& other) const {
    // Only doubles, so no padding: the bytes are the values. Bit for bit is the point (== would
    // call -0 and +0 the same), so the check against comparing doubles' bytes does not apply.
    // NOLINTBEGIN(bugprone-suspicious-memory-comparison)
    return std::memcmp(&design_, &other.design_, sizeof design_) == 0 &&
           std::memcmp(states_.data(), other.states_.data(), sizeof states_) == 0;
    // NOLINTEND(bugprone-suspicious-memory-comparison)
}

void BiquadBank::clear() { states_.fill(State{}); }

double BiquadBank::slowestPoleRadius() const {
    // The poles are the roots of z^2 + a1 z + a2.
    const Design& d = design_;
    const double discriminant = d.a1 * d.a1 - 4.0 * d.a2;
    if (discriminant < 0.0) return std::sqrt(d.a2);
    const double root = std::sqrt(discriminant);
    return std::max(std::abs(-d.a1 + root), std::abs(-d.a1 - root)) * 0.5;
}

double BiquadBank::memorySize() const {
    // A pair of sections per sum, so that the additions do not wait on one another.
    ChannelPair sum{};
    for (std::size_t i = 0; i < states_.size(); i += 2)
        sum += absolute(ChannelPair{states_[i].s1, states_[i + 1].s1}) +
               absolute(ChannelPair{states_[i].s2, states_[i + 1].s2});
    return sum[0] + sum[1];
}

}  // namespace engine::dsp
