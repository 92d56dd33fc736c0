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
    // Below 0.34 in size Expm1 is exactly its own polynomial (its range reduction does nothing
    // there), which is much shorter on this frame-to-frame path; the long knees of most detectors
    // keep them there.
    const bool small = hn::AllTrue(d, hn::Lt(hn::Abs(argument), hn::Set(d, 0.34)));
    const V m = small ? hn::impl::ExpImpl<double>().ExpPoly(d, argument) : hn::Expm1(d, argument);
    // e - rate * -m is e + rate * m exactly.
    const V fall = hn::Add(e, hn::Mul(rate, m));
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

// The envelopes of `Vectors` vectors of lanes, kept in registers from frame to frame; the blend
// reads them back from `env`.
template <size_t Vectors, class D>
HWY_INLINE void RunEnvelopes(D d, DetectorCore* const* detectors, const double* const* targetsDb,
                             double* const* reductionsDb, int count, int frames, double* env, const double* attack,
                             const double* rate, const double* inverseKnee) {
    constexpr size_t kLanes = hn::MaxLanes(d);
    constexpr size_t kLaneCount = Vectors * kLanes;
    using V = hn::Vec<D>;
    V e[Vectors], at[Vectors], r[Vectors], ik[Vectors];
    for (size_t v = 0; v < Vectors; ++v) {
        e[v] = hn::Load(d, env + v * kLanes);
        at[v] = hn::Load(d, attack + v * kLanes);
        r[v] = hn::Load(d, rate + v * kLanes);
        ik[v] = hn::Load(d, inverseKnee + v * kLanes);
    }
    double slow[kMaxLockstepDetectors];
    for (int i = 0; i < count; ++i) slow[i] = detectors[i]->slow;
    // The targets laid out lane by lane for all frames first, so that each frame loads one row.
    constexpr int kRowFrames = 64;
    HWY_ALIGN double rows[kRowFrames * kLaneCount];
    for (int start = 0; start < frames; start += kRowFrames) {
        const int end = std::min(frames, start + kRowFrames);
        for (int k = start; k < end; ++k) {
            double* row = rows + (k - start) * kLaneCount;
            for (size_t lane = 0; lane < kLaneCount; ++lane) row[lane] = 0.0;
            for (int i = 0; i < count; ++i) row[2 * i] = row[2 * i + 1] = targetsDb[i][k];
        }
        for (int k = start; k < end; ++k) {
            const double* x = rows + (k - start) * kLaneCount;
            for (size_t v = 0; v < Vectors; ++v) {
                e[v] = EnvelopeStep(d, hn::Load(d, x + v * kLanes), e[v], at[v], r[v], ik[v]);
                hn::Store(e[v], d, env + v * kLanes);
            }
            for (int i = 0; i < count; ++i)
                reductionsDb[i][k] = DetectorOutput(*detectors[i], env[2 * i], env[2 * i + 1], slow[i]);
        }
    }
    for (int i = 0; i < count; ++i) detectors[i]->slow = slow[i];
}

// Runs the envelopes in exactly as many vectors as the lanes need, so that they stay in registers.
template <size_t Vectors, class D>
HWY_INLINE void RunEnvelopesIn(D d, size_t vectors, DetectorCore* const* detectors, const double* const* targetsDb,
                               double* const* reductionsDb, int count, int frames, double* env, const double* attack,
                               const double* rate, const double* inverseKnee) {
    constexpr size_t kMostVectors = 2 * kMaxLockstepDetectors / hn::MaxLanes(d);
    if (vectors == Vectors || Vectors == kMostVectors) {
        RunEnvelopes<Vectors>(d, detectors, targetsDb, reductionsDb, count, frames, env, attack, rate, inverseKnee);
    } else if constexpr (Vectors < kMostVectors) {
        RunEnvelopesIn<Vectors + 1>(d, vectors, detectors, targetsDb, reductionsDb, count, frames, env, attack, rate,
                                    inverseKnee);
    }
}

void RunDetectors(DetectorCore* const* detectors, const double* const* targetsDb, double* const* reductionsDb,
                  int count, int frames) {
    assert(count <= kMaxLockstepDetectors);
    if (count <= 0 || frames <= 0) return;
    // Lanes: envelope 1 and 2 of each detector in turn; unused lanes idle at rest.
    constexpr int kMaxLanes = 2 * kMaxLockstepDetectors;
    HWY_ALIGN double env[kMaxLanes] = {};
    HWY_ALIGN double attack[kMaxLanes] = {};
    HWY_ALIGN double rate[kMaxLanes] = {};
    HWY_ALIGN double inverseKnee[kMaxLanes] = {};
    for (int i = 0; i < count; ++i) {
        const DetectorCore& c = *detectors[i];
        env[2 * i] = c.env1;
        env[2 * i + 1] = c.env2;
        attack[2 * i] = c.a1;
        attack[2 * i + 1] = c.a2;
        rate[2 * i] = c.r1;
        rate[2 * i + 1] = c.r2;
        inverseKnee[2 * i] = 1.0 / c.k1;
        inverseKnee[2 * i + 1] = 1.0 / c.k2;
    }

    const hn::CappedTag<double, 8> d;
    RunEnvelopesIn<1>(d, (2 * count + hn::MaxLanes(d) - 1) / hn::MaxLanes(d), detectors, targetsDb, reductionsDb,
                      count, frames, env, attack, rate, inverseKnee);

    for (int i = 0; i < count; ++i) {
        detectors[i]->env1 = env[2 * i];
        detectors[i]->env2 = env[2 * i + 1];
        detectors[i]->out = reductionsDb[i][frames - 1];
    }
}

} // namespace engine::dsp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::dsp {

HWY_EXPORT(PeakLevelsDb);
HWY_EXPORT(ReductionGains);
HWY_EXPORT(RunDetectors);

void prepareVectorMath() { hwy::GetChosenTarget().Update(hwy::SupportedTargets()); }

void peakLevelsDb(const double* peaks, double* levelsDb, int count) {
    HWY_DYNAMIC_DISPATCH(PeakLevelsDb)(peaks, levelsDb, count);
}

void reductionGains(const double* reductionsDb, double* gains, int count) {
    HWY_DYNAMIC_DISPATCH(ReductionGains)(reductionsDb, gains, count);
}

void runDetectors(DetectorCore* const* detectors, const double* const* targetsDb, double* const* reductionsDb,
                  int count, int frames) {
    HWY_DYNAMIC_DISPATCH(RunDetectors)(detectors, targetsDb, reductionsDb, count, frames);
}

} // namespace engine::dsp
#endif
