// Compiled once per instruction set through Highway's foreach_target; the dispatch below picks the
// best one the CPU has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/dsp/VectorMath.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cassert>

#include "engine/dsp/VectorMath.h"

HWY_BEFORE_NAMESPACE();
namespace engine::dsp::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Applies `op` to whole vectors of `in`, the last partial one through a zero-padded copy.
template <class D, class Op>
HWY_INLINE void Transform(D d, const double* in, double* out, int count, Op op) {
    const int lanes = static_cast<int>(hn::Lanes(d));
    int k = 0;
    for (; k + lanes <= count; k += lanes) hn::StoreU(op(hn::LoadU(d, in + k)), d, out + k);
    if (k < count) {
        HWY_ALIGN double tail[hn::MaxLanes(d)] = {};
        std::copy(in + k, in + count, tail);
        hn::Store(op(hn::Load(d, tail)), d, tail);
        std::copy(tail, tail + (count - k), out + k);
    }
}

void PeakLevelsDb(const double* peaks, double* levelsDb, int count) {
    const hn::ScalableTag<double> d;
    const auto twenty = hn::Set(d, 20.0);
    const auto silentPeak = hn::Set(d, 1e-10);
    const auto silentLevel = hn::Set(d, -200.0);
    Transform(d, peaks, levelsDb, count, [&](auto p) HWY_ATTR {
        // Silent peaks (and zeros) take the floor; their logarithm is not used.
        const auto level = hn::Mul(twenty, hn::Log10(d, hn::Max(p, silentPeak)));
        return hn::IfThenElse(hn::Gt(p, silentPeak), level, silentLevel);
    });
}

void ReductionGains(const double* reductionsDb, double* gains, int count) {
    const hn::ScalableTag<double> d;
    const auto perDb = hn::Set(d, -0.11512925464970228420089957273422); // -ln(10) / 20
    Transform(d, reductionsDb, gains, count, [&](auto r) HWY_ATTR { return hn::Exp(d, hn::Mul(r, perDb)); });
}

// One frame of envelope steps for the lanes of `e`. Attack is a one-pole glide up to the target;
// release is env - rate * -expm1(-(env - target) / knee), snapped to the target within 1e-6 dB.
// For lanes that attack the release argument would be positive; it is held at 0 there, as their
// release value is not used.
template <class D, class V>
HWY_INLINE V EnvelopeStep(D d, V x, V e, V attack, V rate, V inverseKnee) {
    const auto attacking = hn::Gt(x, e);
    const V up = hn::Add(e, hn::Mul(hn::Sub(x, e), attack));
    const V argument = hn::IfThenZeroElse(attacking, hn::Mul(hn::Sub(x, e), inverseKnee));
    // e - rate * -m is e + rate * m exactly.
    const V fall = hn::Add(e, hn::Mul(rate, hn::Expm1(d, argument)));
    const V down = hn::IfThenElse(hn::Lt(hn::Sub(fall, x), hn::Set(d, 1e-6)), x, fall);
    return hn::IfThenElse(attacking, up, down);
}

// Blend, slow average and floor of one detector, from its two envelopes.
HWY_INLINE double DetectorOutput(DetectorCore& c, double env1, double env2, double& slow) {
    const double blended = (1.0 - c.w) * env2 + c.w * env1;
    slow = slow + (blended - slow) * c.s;
    if (slow < 1e-6) slow = 0.0;
    return std::max(0.0, blended - slow * c.d);
}

void RunDetectorPair(DetectorCore& a, const double* targetsA, double* reductionsA, DetectorCore& b,
                     const double* targetsB, double* reductionsB, int count) {
    // Lanes: envelope 1 and 2 of detector a, then of detector b. The envelopes stay in registers
    // from frame to frame; only the blend reads them back.
    constexpr int kMaxFrames = 64;
    assert(count <= kMaxFrames);
    alignas(64) double targets[kMaxFrames * 4];
    for (int k = 0; k < count; ++k) {
        targets[4 * k + 0] = targets[4 * k + 1] = targetsA[k];
        targets[4 * k + 2] = targets[4 * k + 3] = targetsB[k];
    }
    alignas(64) double env[4] = {a.env1, a.env2, b.env1, b.env2};
    alignas(64) const double attack[4] = {a.a1, a.a2, b.a1, b.a2};
    alignas(64) const double rate[4] = {a.r1, a.r2, b.r1, b.r2};
    alignas(64) const double inverseKnee[4] = {1.0 / a.k1, 1.0 / a.k2, 1.0 / b.k1, 1.0 / b.k2};

    const hn::CappedTag<double, 4> d;
    constexpr int kLanes = static_cast<int>(hn::MaxLanes(d));
    static_assert(kLanes == 4 || kLanes == 2 || kLanes == 1, "four envelope lanes in one, two or four vectors");
    constexpr int kVectors = 4 / kLanes;
    using V = hn::Vec<decltype(d)>;
    V e[kVectors], at[kVectors], r[kVectors], ik[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        e[v] = hn::Load(d, env + v * kLanes);
        at[v] = hn::Load(d, attack + v * kLanes);
        r[v] = hn::Load(d, rate + v * kLanes);
        ik[v] = hn::Load(d, inverseKnee + v * kLanes);
    }
    double slowA = a.slow, slowB = b.slow;
    for (int k = 0; k < count; ++k) {
        for (int v = 0; v < kVectors; ++v) {
            e[v] = EnvelopeStep(d, hn::Load(d, targets + 4 * k + v * kLanes), e[v], at[v], r[v], ik[v]);
            hn::Store(e[v], d, env + v * kLanes);
        }
        reductionsA[k] = DetectorOutput(a, env[0], env[1], slowA);
        reductionsB[k] = DetectorOutput(b, env[2], env[3], slowB);
    }
    a.env1 = env[0];
    a.env2 = env[1];
    b.env1 = env[2];
    b.env2 = env[3];
    a.slow = slowA;
    b.slow = slowB;
    if (count > 0) {
        a.out = reductionsA[count - 1];
        b.out = reductionsB[count - 1];
    }
}

} // namespace engine::dsp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::dsp {

HWY_EXPORT(PeakLevelsDb);
HWY_EXPORT(ReductionGains);
HWY_EXPORT(RunDetectorPair);

void prepareVectorMath() { hwy::GetChosenTarget().Update(hwy::SupportedTargets()); }

void peakLevelsDb(const double* peaks, double* levelsDb, int count) {
    HWY_DYNAMIC_DISPATCH(PeakLevelsDb)(peaks, levelsDb, count);
}

void reductionGains(const double* reductionsDb, double* gains, int count) {
    HWY_DYNAMIC_DISPATCH(ReductionGains)(reductionsDb, gains, count);
}

void runDetectorPair(DetectorCore& a, const double* targetsA, double* reductionsA, DetectorCore& b,
                     const double* targetsB, double* reductionsB, int count) {
    HWY_DYNAMIC_DISPATCH(RunDetectorPair)(a, targetsA, reductionsA, b, targetsB, reductionsB, count);
}

} // namespace engine::dsp
#endif
