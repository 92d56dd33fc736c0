// Compiled once per instruction set through Highway's foreach_target; the dispatch below picks the
// best one the CPU has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/dsp/VectorMath.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cassert>

#include "engine/dsp/Transpose-inl.h"
#include "engine/dsp/VectorMath.h"

HWY_BEFORE_NAMESPACE();
namespace engine::dsp::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The first `n` lanes of `values` (a whole vector when n is the vector's width), the rest 0.
template <class D>
HWY_INLINE hn::Vec<D> LoadFirst(D d, const double* values, int n) {
    if (n == static_cast<int>(hn::Lanes(d))) return hn::LoadU(d, values);
    HWY_ALIGN double padded[hn::MaxLanes(d)] = {};
    std::copy(values, values + n, padded);
    return hn::Load(d, padded);
}

// Stores the first `n` lanes of `v`.
template <class D>
HWY_INLINE void StoreFirst(D d, hn::Vec<D> v, double* values, int n) {
    if (n == static_cast<int>(hn::Lanes(d))) {
        hn::StoreU(v, d, values);
        return;
    }
    HWY_ALIGN double padded[hn::MaxLanes(d)];
    hn::Store(v, d, padded);
    std::copy(padded, padded + n, values);
}

// Applies `op` to the vectors of `in`, a last partial one zero-padded.
template <class D, class Op>
HWY_INLINE void Transform(D d, const double* in, double* out, int count, Op op) {
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int k = 0; k < count; k += lanes) {
        const int n = std::min(lanes, count - k);
        StoreFirst(d, op(LoadFirst(d, in + k, n)), out + k, n);
    }
}

// x where |x| <= loudest, 0 elsewhere (NaN included): admittedInput and deliveredOutput lane by lane.
template <class D>
HWY_INLINE hn::Vec<D> WithinOrSilence(D d, hn::Vec<D> x, double loudest) {
    return hn::IfThenElseZero(hn::Le(hn::Abs(x), hn::Set(d, loudest)), x);
}

void AdmitInput(const double* in, const double* gains, double* dry, double* wet, int count) {
    const hn::ScalableTag<double> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int k = 0; k < count; k += lanes) {
        const int n = std::min(lanes, count - k);
        const auto admitted = WithinOrSilence(d, LoadFirst(d, in + k, n), kLoudestInput);
        StoreFirst(d, admitted, dry + k, n);
        StoreFirst(d, hn::Mul(admitted, LoadFirst(d, gains + k, n)), wet + k, n);
    }
}

void BlendOutput(const double* dry, const double* wet, const double* autoGains, const double* mixes,
                 const double* outputGains, double* out, int count) {
    const hn::ScalableTag<double> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int k = 0; k < count; k += lanes) {
        const int n = std::min(lanes, count - k);
        const auto x = LoadFirst(d, dry + k, n);
        const auto y = hn::Mul(LoadFirst(d, autoGains + k, n), LoadFirst(d, wet + k, n));
        const auto mixed = hn::Add(hn::Mul(hn::Sub(y, x), LoadFirst(d, mixes + k, n)), x);
        StoreFirst(d, WithinOrSilence(d, hn::Mul(mixed, LoadFirst(d, outputGains + k, n)), kLoudestOutput), out + k, n);
    }
}

bool IsSilent(const double* samples, int count) {
    const hn::ScalableTag<double> d;
    const hn::RebindToUnsigned<decltype(d)> du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    // The bits of every sample but their signs, or'ed together: 0 only when all are zeros.
    auto bits = hn::Zero(du);
    for (int k = 0; k < count; k += lanes)
        bits = hn::Or(bits, hn::ShiftLeft<1>(hn::BitCast(du, LoadFirst(d, samples + k, std::min(lanes, count - k)))));
    return hn::AllTrue(du, hn::Eq(bits, hn::Zero(du)));
}

// log10(e), the factor Highway's Log10 applies to the natural logarithm.
constexpr double kLog10OfE = 0.4342944819032518276511;

// Each frame's peak over the channels, its level on the curves' axis (dB above their lowest entry),
// and each curve at it, in one pass. The level is computed once for all the curves; a last partial
// vector is zero-padded.
void CurvesAtLevels(const double* const* curvesDb, int curveCount, const double* const* channels, int channelCount,
                    double offsetDb, double extraOffsetDb, double* const* targetsDb, int count) {
    const hn::ScalableTag<double> d;
    const hn::RebindToSigned<decltype(d)> di;
    const hn::Rebind<int32_t, decltype(d)> di32;
    const auto twenty = hn::Set(d, 20.0);
    const auto silentPeak = hn::Set(d, 1e-10);
    const auto silentLevel = hn::Set(d, -200.0);
    const auto lowest = hn::Set(d, -80.0);
    const auto zero = hn::Zero(d);
    const auto top = hn::Set(d, 120.0);
    const int lanes = static_cast<int>(hn::Lanes(d));
    for (int k = 0; k < count; k += lanes) {
        const int n = std::min(lanes, count - k);
        // The peak as std::max takes it sample by sample, so that a NaN sample does not count.
        auto p = zero;
        for (int c = 0; c < channelCount; ++c) {
            const auto magnitude = hn::Abs(LoadFirst(d, channels[c] + k, n));
            p = hn::IfThenElse(hn::Lt(p, magnitude), magnitude, p);
        }
        // Silent peaks (and zeros) take the floor; their logarithm is not used. The logarithm's
        // argument is never below 1e-10, so its handling of subnormal arguments is left out.
        const auto logOfPeak = hn::impl::Log<decltype(d), hn::Vec<decltype(d)>, false>(d, hn::Max(p, silentPeak));
        const auto level = hn::IfThenElse(hn::Gt(p, silentPeak),
                                          hn::Mul(twenty, hn::Mul(logOfPeak, hn::Set(d, kLog10OfE))), silentLevel);
        const auto x = hn::Sub(hn::Add(hn::Add(level, hn::Set(d, offsetDb)), hn::Set(d, extraOffsetDb)), lowest);
        // Between the entries: the segment below x, from an index that stays in the table even for
        // the lanes that take an end (or are NaN). It is converted through 32-bit integers, which
        // every instruction set converts directly (64-bit conversions are long emulations before
        // AVX-512).
        const auto index32 = hn::DemoteTo(di32, hn::Min(hn::Max(x, zero), hn::Set(d, 119.0)));
        const auto index = hn::PromoteTo(di, index32);
        const auto fraction = hn::Sub(x, hn::PromoteTo(d, index32));
        const auto inTable = hn::Gt(x, zero);
        const auto beyondTable = hn::Ge(x, top);
        for (int c = 0; c < curveCount; ++c) {
            const double* curveDb = curvesDb[c];
            const auto below = hn::GatherIndex(d, curveDb, index);
            const auto above = hn::GatherIndex(d, curveDb + 1, index);
            const auto inside = hn::Add(below, hn::Mul(hn::Sub(above, below), fraction));
            const auto beyond =
                hn::Add(hn::Set(d, curveDb[120]), hn::Mul(hn::Set(d, curveDb[120] - curveDb[119]), hn::Sub(x, top)));
            const auto target =
                hn::IfThenElse(inTable, hn::IfThenElse(beyondTable, beyond, inside), hn::Set(d, curveDb[0]));
            const auto result = hn::IfThenElseZero(hn::Lt(zero, target), target);
            StoreFirst(d, result, targetsDb[c] + k, n);
        }
    }
}

// 10^(-r / 20) lane by lane.
template <class D, class V>
HWY_INLINE V ReductionGain(D d, V reductionDb) {
    return hn::Exp(d, hn::Mul(reductionDb, hn::Set(d, -0.11512925464970228420089957273422)));  // -ln(10) / 20
}

void ReductionGains(const double* reductionsDb, double* gains, int count) {
    const hn::ScalableTag<double> d;
    Transform(d, reductionsDb, gains, count, [&](auto r) HWY_ATTR { return ReductionGain(d, r); });
}

// One frame of envelope steps for the lanes of `e`. Attack is a one-pole glide up to the target;
// release is env - rate * -expm1(-(env - target) / knee), snapped to the target within 1e-6 dB.
// For lanes that attack the release argument would be positive; it is held at 0 there, as their
// release value is not used. `scaledX` is x / knee, ready before the frame starts. The recursion
// from one frame's envelope to the next is kept short: the argument is one fused step from the
// envelope, and the fall and its distance to the target are each one fused step from expm1.
template <class D, class V>
HWY_INLINE V EnvelopeStep(D d, V x, V scaledX, V e, V attack, V rate, V inverseKnee) {
    const auto attacking = hn::Gt(x, e);
    const V up = hn::MulAdd(hn::Sub(x, e), attack, e);
    const V argument = hn::IfThenZeroElse(attacking, hn::NegMulAdd(e, inverseKnee, scaledX));
    // Below 0.34 in size Expm1 is exactly its own polynomial (its range reduction does nothing
    // there), which is much shorter on this frame-to-frame path; the long knees of most detectors
    // keep them there.
    const bool small = hn::AllTrue(d, hn::Lt(hn::Abs(argument), hn::Set(d, 0.34)));
    const V m = small ? hn::impl::ExpImpl<double>().ExpPoly(d, argument) : hn::Expm1(d, argument);
    // e - rate * -m is e + rate * m.
    const V fall = hn::MulAdd(rate, m, e);
    const V aboveTarget = hn::MulAdd(rate, m, hn::Sub(e, x));
    const V down = hn::IfThenElse(hn::Lt(aboveTarget, hn::Set(d, 1e-6)), x, fall);
    return hn::IfThenElse(attacking, up, down);
}

// The detectors in groups of one vector's width, each group as vectors of their envelopes 1, their
// envelopes 2 and their slow averages, kept in registers from frame to frame. `Groups` vectors
// each, so that the compiler can keep them there.
template <size_t Groups, class D>
HWY_INLINE void RunGroups(D d, DetectorCore* const* detectors, const double* const* targetsDb,
                          double* const* reductionsDb, int count, int frames) {
    using V = hn::Vec<D>;
    constexpr size_t kWidth = hn::MaxLanes(d);
    constexpr size_t kPadded = Groups * kWidth;
    // Settings and state lane by lane; lanes beyond `count` idle at rest.
    HWY_ALIGN double lanes[12][kPadded] = {};
    enum { kA1, kA2, kR1, kR2, kIk1, kIk2, kW, kS, kD, kEnv1, kEnv2, kSlow };
    for (int i = 0; i < count; ++i) {
        const DetectorCore& c = *detectors[i];
        const double values[12] = {c.a1, c.a2, c.r1, c.r2,   c.inverseKnee1, c.inverseKnee2,
                                   c.w,  c.s,  c.d,  c.env1, c.env2,         c.slow};
        for (int v = 0; v < 12; ++v)
            lanes[v][i] = values[v];
    }
    V a1[Groups], a2[Groups], r1[Groups], r2[Groups], ik1[Groups], ik2[Groups], w[Groups], sf[Groups], depth[Groups];
    V e1[Groups], e2[Groups], slow[Groups];
    for (size_t g = 0; g < Groups; ++g) {
        const size_t at = g * kWidth;
        a1[g] = hn::Load(d, lanes[kA1] + at);
        a2[g] = hn::Load(d, lanes[kA2] + at);
        r1[g] = hn::Load(d, lanes[kR1] + at);
        r2[g] = hn::Load(d, lanes[kR2] + at);
        ik1[g] = hn::Load(d, lanes[kIk1] + at);
        ik2[g] = hn::Load(d, lanes[kIk2] + at);
        w[g] = hn::Load(d, lanes[kW] + at);
        sf[g] = hn::Load(d, lanes[kS] + at);
        depth[g] = hn::Load(d, lanes[kD] + at);
        e1[g] = hn::Load(d, lanes[kEnv1] + at);
        e2[g] = hn::Load(d, lanes[kEnv2] + at);
        slow[g] = hn::Load(d, lanes[kSlow] + at);
    }
    const V one = hn::Set(d, 1.0);
    const V zero = hn::Zero(d);
    const V slowFloor = hn::Set(d, 1e-6);

    // Targets in, reductions out, a row of lanes per frame, laid out before and after the
    // recursion so that its loads and stores never wait on each other.
    constexpr int kRowFrames = 64;
    HWY_ALIGN double rows[kRowFrames * kPadded];
    for (int start = 0; start < frames; start += kRowFrames) {
        const int end = std::min(frames, start + kRowFrames);
        // Four detectors in one four-lane vector (the usual case): four frames at a time turned
        // round in registers.
        [[maybe_unused]] const bool turnRound = kWidth == 4 && Groups == 1 && count == 4;
        int at = start;
#if HWY_TARGET != HWY_SCALAR
        if constexpr (kWidth == 4 && Groups == 1) {
            for (; turnRound && at + 4 <= end; at += 4) {
                V t[4];
                for (int i = 0; i < 4; ++i)
                    t[i] = hn::LoadU(d, targetsDb[i] + at);
                Transpose4(d, t[0], t[1], t[2], t[3]);
                for (int f = 0; f < 4; ++f)
                    hn::Store(t[f], d, rows + (at + f - start) * kPadded);
            }
        }
#endif
        for (; at < end; ++at) {
            double* row = rows + (at - start) * kPadded;
            for (size_t lane = 0; lane < kPadded; ++lane)
                row[lane] = 0.0;
            for (int i = 0; i < count; ++i)
                row[i] = targetsDb[i][at];
        }
        for (int k = start; k < end; ++k) {
            double* row = rows + (k - start) * kPadded;
            for (size_t g = 0; g < Groups; ++g) {
                const V x = hn::Load(d, row + g * kWidth);
                e1[g] = EnvelopeStep(d, x, hn::Mul(x, ik1[g]), e1[g], a1[g], r1[g], ik1[g]);
                e2[g] = EnvelopeStep(d, x, hn::Mul(x, ik2[g]), e2[g], a2[g], r2[g], ik2[g]);
                // Blend, slow average (dropped below 1e-6) and floor at 0 (which a NaN also takes).
                const V blended = hn::Add(hn::Mul(hn::Sub(one, w[g]), e2[g]), hn::Mul(w[g], e1[g]));
                const V s = hn::Add(slow[g], hn::Mul(hn::Sub(blended, slow[g]), sf[g]));
                slow[g] = hn::IfThenZeroElse(hn::Lt(s, slowFloor), s);
                const V out = hn::Sub(blended, hn::Mul(slow[g], depth[g]));
                const V reduction = hn::IfThenElseZero(hn::Lt(zero, out), out);
                hn::Store(reduction, d, row + g * kWidth);
            }
        }
        at = start;
#if HWY_TARGET != HWY_SCALAR
        if constexpr (kWidth == 4 && Groups == 1) {
            for (; turnRound && at + 4 <= end; at += 4) {
                V t[4];
                for (int f = 0; f < 4; ++f)
                    t[f] = hn::Load(d, rows + (at + f - start) * kPadded);
                Transpose4(d, t[0], t[1], t[2], t[3]);
                for (int i = 0; i < 4; ++i)
                    hn::StoreU(t[i], d, reductionsDb[i] + at);
            }
        }
#endif
        for (; at < end; ++at)
            for (int i = 0; i < count; ++i)
                reductionsDb[i][at] = rows[(at - start) * kPadded + i];
    }

    for (size_t g = 0; g < Groups; ++g) {
        hn::Store(e1[g], d, lanes[kEnv1] + g * kWidth);
        hn::Store(e2[g], d, lanes[kEnv2] + g * kWidth);
        hn::Store(slow[g], d, lanes[kSlow] + g * kWidth);
    }
    for (int i = 0; i < count; ++i) {
        DetectorCore& c = *detectors[i];
        c.env1 = lanes[kEnv1][i];
        c.env2 = lanes[kEnv2][i];
        c.slow = lanes[kSlow][i];
        c.out = reductionsDb[i][frames - 1];
    }
}

// Runs exactly as many groups as the detectors need.
template <size_t Groups, class D>
HWY_INLINE void RunGroupsFor(D d, size_t groups, DetectorCore* const* detectors, const double* const* targetsDb,
                             double* const* reductionsDb, int count, int frames) {
    constexpr size_t kMostGroups = (kMaxLockstepDetectors + hn::MaxLanes(d) - 1) / hn::MaxLanes(d);
    if (groups == Groups || Groups == kMostGroups) {
        RunGroups<Groups>(d, detectors, targetsDb, reductionsDb, count, frames);
    } else if constexpr (Groups < kMostGroups) {
        RunGroupsFor<Groups + 1>(d, groups, detectors, targetsDb, reductionsDb, count, frames);
    }
}

void RunDetectors(DetectorCore* const* detectors, const double* const* targetsDb, double* const* reductionsDb,
                  int count, int frames) {
    assert(count <= kMaxLockstepDetectors);
    if (count <= 0 || frames <= 0) return;
    const hn::CappedTag<double, 4> d;
    RunGroupsFor<1>(d, (static_cast<size_t>(count) + hn::MaxLanes(d) - 1) / hn::MaxLanes(d), detectors, targetsDb,
                    reductionsDb, count, frames);
}

}  // namespace engine::dsp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::dsp {

HWY_EXPORT(CurvesAtLevels);
HWY_EXPORT(ReductionGains);
HWY_EXPORT(RunDetectors);
HWY_EXPORT(AdmitInput);
HWY_EXPORT(BlendOutput);
HWY_EXPORT(IsSilent);

void prepareVectorMath() { hwy::GetChosenTarget().Update(hwy::SupportedTargets()); }

void curveTargets(const double* curveDb, const double* const* channels, int channelCount, double offsetDb,
                  double extraOffsetDb, double* targetsDb, int count) {
    HWY_DYNAMIC_DISPATCH(CurvesAtLevels)
    (&curveDb, 1, channels, channelCount, offsetDb, extraOffsetDb, &targetsDb, count);
}

void curveTargetsPair(const double* const* curvesDb, const double* const* channels, int channelCount, double offsetDb,
                      double extraOffsetDb, double* const* targetsDb, int count) {
    HWY_DYNAMIC_DISPATCH(CurvesAtLevels)
    (curvesDb, 2, channels, channelCount, offsetDb, extraOffsetDb, targetsDb, count);
}

void reductionGains(const double* reductionsDb, double* gains, int count) {
    HWY_DYNAMIC_DISPATCH(ReductionGains)(reductionsDb, gains, count);
}

void admitInput(const double* in, const double* gains, double* dry, double* wet, int count) {
    HWY_DYNAMIC_DISPATCH(AdmitInput)(in, gains, dry, wet, count);
}

void blendOutput(const double* dry, const double* wet, const double* autoGains, const double* mixes,
                 const double* outputGains, double* out, int count) {
    HWY_DYNAMIC_DISPATCH(BlendOutput)(dry, wet, autoGains, mixes, outputGains, out, count);
}

bool isSilent(const double* const* channels, int channelCount, int frames) {
    for (int c = 0; c < channelCount; ++c)
        if (!HWY_DYNAMIC_DISPATCH(IsSilent)(channels[c], frames)) return false;
    return true;
}

void runDetectors(DetectorCore* const* detectors, const double* const* targetsDb, double* const* reductionsDb,
                  int count, int frames) {
    HWY_DYNAMIC_DISPATCH(RunDetectors)(detectors, targetsDb, reductionsDb, count, frames);
}

}  // namespace engine::dsp
#endif
