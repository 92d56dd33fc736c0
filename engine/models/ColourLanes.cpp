// Compiled once per instruction set through Highway's foreach_target; the dispatch picks the best
// one the CPU has (see dsp::prepareVectorMath).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/models/ColourLanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>

#include "engine/dsp/Transpose-inl.h"
#include "engine/models/ColourLanes.h"
#include "engine/models/Kr2bConstants.h"

HWY_BEFORE_NAMESPACE();
namespace engine::models::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr int kChunk = 4;  // frames read, coloured and written back together

// Up to four frames of the lanes' inputs, a row of lanes per frame: the samples, and each
// stage's gain and reduction in both of its lanes. A whole chunk on four-lane vectors is turned
// round in registers; anything else goes through the memory of `rows`.
template <size_t Groups, class D, class V = hn::Vec<D>>
HWY_INLINE void LoadChunk(D d, const ColourLaneIo& io, int k, int n, V (&x)[kChunk][Groups], V (&gain)[kChunk][Groups],
                          V (&reduction)[kChunk][Groups]) {
    constexpr size_t kWidth = hn::MaxLanes(d);
#if HWY_TARGET != HWY_SCALAR
    if constexpr (kWidth == kColourLanes) {
        if (n == kChunk) {
            V s[4], g[4], r[4];
            for (int lane = 0; lane < 4; ++lane)
                s[lane] = hn::LoadU(d, io.in[lane] + k);
            for (int stage = 0; stage < 2; ++stage) {
                g[2 * stage] = g[2 * stage + 1] = hn::LoadU(d, io.gains[stage] + k);
                r[2 * stage] = r[2 * stage + 1] = hn::LoadU(d, io.reductionsDb[stage] + k);
            }
            dsp::HWY_NAMESPACE::Transpose4(d, s[0], s[1], s[2], s[3]);
            dsp::HWY_NAMESPACE::Transpose4(d, g[0], g[1], g[2], g[3]);
            dsp::HWY_NAMESPACE::Transpose4(d, r[0], r[1], r[2], r[3]);
            for (int f = 0; f < kChunk; ++f) {
                x[f][0] = s[f];
                gain[f][0] = g[f];
                reduction[f][0] = r[f];
            }
            return;
        }
    }
#endif
    HWY_ALIGN double rows[3][kChunk][kColourLanes] = {};
    for (int f = 0; f < n; ++f)
        for (int lane = 0; lane < kColourLanes; ++lane) {
            rows[0][f][lane] = io.in[lane][k + f];
            rows[1][f][lane] = io.gains[lane / 2][k + f];
            rows[2][f][lane] = io.reductionsDb[lane / 2][k + f];
        }
    for (int f = 0; f < kChunk; ++f)
        for (size_t g = 0; g < Groups; ++g) {
            x[f][g] = hn::Load(d, rows[0][f] + g * kWidth);
            gain[f][g] = hn::Load(d, rows[1][f] + g * kWidth);
            reduction[f][g] = hn::Load(d, rows[2][f] + g * kWidth);
        }
}

// The first `n` frame rows of a chunk back into the lanes' outputs.
template <size_t Groups, class D, class V = hn::Vec<D>>
HWY_INLINE void StoreChunk(D d, const ColourLaneIo& io, int k, int n, V (&y)[kChunk][Groups]) {
    constexpr size_t kWidth = hn::MaxLanes(d);
#if HWY_TARGET != HWY_SCALAR
    if constexpr (kWidth == kColourLanes) {
        if (n == kChunk) {
            V s[4] = {y[0][0], y[1][0], y[2][0], y[3][0]};
            dsp::HWY_NAMESPACE::Transpose4(d, s[0], s[1], s[2], s[3]);
            for (int lane = 0; lane < 4; ++lane)
                hn::StoreU(s[lane], d, io.out[lane] + k);
            return;
        }
    }
#endif
    HWY_ALIGN double rows[kChunk][kColourLanes];
    for (int f = 0; f < kChunk; ++f)
        for (size_t g = 0; g < Groups; ++g)
            hn::Store(y[f][g], d, rows[f] + g * kWidth);
    for (int f = 0; f < n; ++f)
        for (int lane = 0; lane < kColourLanes; ++lane)
            io.out[lane][k + f] = rows[f][lane];
}

// A row of the four lanes, group `g` of it: lanes 0 and 1 are the first model's pair, lanes 2 and
// 3 the second's.
template <class D>
HWY_INLINE hn::Vec<D> LoadPairs(D d, const double* first, const double* second, size_t g) {
    constexpr size_t kWidth = hn::MaxLanes(d);
#if HWY_TARGET != HWY_SCALAR
    if constexpr (kWidth == kColourLanes) {
        const hn::Half<D> dh;
        return hn::Combine(d, hn::LoadU(dh, second), hn::LoadU(dh, first));
    }
#endif
    const size_t lane = g * kWidth;
    return hn::LoadU(d, lane < 2 ? first + lane : second + (lane - 2));
}

template <class D>
HWY_INLINE void StorePairs(D d, hn::Vec<D> v, double* first, double* second, size_t g) {
    constexpr size_t kWidth = hn::MaxLanes(d);
#if HWY_TARGET != HWY_SCALAR
    if constexpr (kWidth == kColourLanes) {
        const hn::Half<D> dh;
        hn::StoreU(hn::LowerHalf(dh, v), dh, first);
        hn::StoreU(hn::UpperHalf(dh, v), dh, second);
        return;
    }
#endif
    const size_t lane = g * kWidth;
    hn::StoreU(v, d, lane < 2 ? first + lane : second + (lane - 2));
}

// Both models' stages in registers for a run: memories and coefficients (each model's in both of
// its lanes), group by group.
template <int Coefficients, int Memories, size_t Groups, class D>
struct LanesInRegisters {
    using Stage = ColourStageLanes<Coefficients, Memories>;
    hn::Vec<D> mem[Memories][Groups];
    hn::Vec<D> co[Coefficients][Groups];

    LanesInRegisters(D d, const Stage& first, const Stage& second) {
        for (size_t g = 0; g < Groups; ++g) {
            for (int r = 0; r < Memories; ++r)
                mem[r][g] = LoadPairs(d, first.memories[r], second.memories[r], g);
            for (int c = 0; c < Coefficients; ++c) {
                const double firstPair[2] = {first.coefficients[c], first.coefficients[c]};
                const double secondPair[2] = {second.coefficients[c], second.coefficients[c]};
                co[c][g] = LoadPairs(d, firstPair, secondPair, g);
            }
        }
    }
    void storeMemories(D d, Stage& first, Stage& second) const {
        for (size_t g = 0; g < Groups; ++g)
            for (int r = 0; r < Memories; ++r)
                StorePairs(d, mem[r][g], first.memories[r], second.memories[r], g);
    }
};

// Runs one colour formula over the frames of two models' stages: for each frame and group,
// step(lanes, g, x, gain, reduction) steps the memories and returns the output.
template <size_t Groups, class D, int Coefficients, int Memories, class Step>
HWY_INLINE void RunLanes(D d, ColourStageLanes<Coefficients, Memories>& first,
                         ColourStageLanes<Coefficients, Memories>& second, const ColourLaneIo& io, int frames,
                         const Step& step) {
    using V = hn::Vec<D>;
    LanesInRegisters<Coefficients, Memories, Groups, D> lanes(d, first, second);
    for (int k = 0; k < frames; k += kChunk) {
        const int n = std::min(kChunk, frames - k);
        V xs[kChunk][Groups], gains[kChunk][Groups], reductions[kChunk][Groups];
        V ys[kChunk][Groups] = {};  // rows past the end of a last partial chunk stay unused
        LoadChunk<Groups>(d, io, k, n, xs, gains, reductions);
        for (int f = 0; f < n; ++f)
            for (size_t g = 0; g < Groups; ++g)
                ys[f][g] = step(lanes, g, xs[f][g], gains[f][g], reductions[f][g]);
        StoreChunk<Groups>(d, io, k, n, ys);
    }
    lanes.storeMemories(d, first, second);
}

// The soft limit of a harmonic input's magnitude (see ColourLanes.h); branch-free and without a
// division.
template <class Lanes, class V>
HWY_INLINE V LimitMagnitude(const Lanes& lanes, size_t g, V magnitude) {
    namespace S = colour_stage;
    const V range = lanes.co[S::kLimitRange][g];
    const V beyond = hn::Min(hn::Sub(hn::Max(magnitude, range), range), lanes.co[S::kLimitSpan][g]);
    return hn::Add(hn::Min(magnitude, range),
                   hn::Sub(beyond, hn::Mul(hn::Mul(beyond, beyond), lanes.co[S::kLimitCurvature][g])));
}

// The end of every colour stage: the shaped signal through the DC blocker, added to `direct`,
// through the peaking EQ.
template <class Lanes, class V>
HWY_INLINE V BlockDcAndEqualise(Lanes& lanes, size_t g, V shaped, V direct) {
    namespace S = colour_stage;
    auto& mem = lanes.mem;
    const auto& co = lanes.co;
    V& dcY = mem[S::kDcY][g];
    dcY = hn::Mul(hn::Add(hn::Sub(shaped, mem[S::kDcX][g]), dcY), co[S::kDc][g]);
    mem[S::kDcX][g] = shaped;
    const V in = hn::Add(direct, dcY);
    V& s1 = mem[S::kEqS1][g];
    V& s2 = mem[S::kEqS2][g];
    const V y = hn::Add(hn::Mul(co[S::kB0][g], in), s1);
    const V next = hn::Sub(hn::Add(hn::Mul(co[S::kC1][g], in), s2), hn::Mul(co[S::kA1][g], s1));
    s2 = hn::Sub(hn::Mul(co[S::kC2][g], in), hn::Mul(co[S::kA2][g], s1));
    s1 = next;
    return y;
}

// Only plain multiplications and additions, so that every lane rounds alike on every instruction
// set.
void RunKr2bColourLanes(Kr2bColourLanes& comp, Kr2bColourLanes& limit, const ColourLaneIo& io, int frames) {
    const hn::CappedTag<double, kColourLanes> d;
    using V = hn::Vec<decltype(d)>;
    namespace K = kr2b_colour;
    const V one = hn::Set(d, 1.0);
    const V highBandWeight = hn::Set(d, kr2b::kHighBandWeight);
    const V odd = hn::Set(d, kr2b::kOddAmount), even = hn::Set(d, kr2b::kEvenAmount);
    const V modulation = hn::Set(d, kr2b::kModulationAmount);
    const auto step = [&](auto& lanes, size_t g, V x, V gain, V reductionDb) HWY_ATTR {
        auto& mem = lanes.mem;
        const auto& co = lanes.co;
        const V compressed = hn::Mul(x, gain);
        V& lb = mem[K::kLowBandY][g];
        lb = hn::Add(hn::Mul(hn::Sub(one, co[K::kLowBand][g]), compressed), hn::Mul(co[K::kLowBand][g], lb));
        V& hb = mem[K::kHighBandY][g];
        hb = hn::Mul(hn::Add(hn::Sub(compressed, mem[K::kHighBandX][g]), hb), co[K::kHighBand][g]);
        mem[K::kHighBandX][g] = compressed;
        V& ib = mem[K::kInputBandY][g];
        ib = hn::Add(hn::Mul(hn::Sub(one, co[K::kInputBand][g]), x), hn::Mul(co[K::kInputBand][g], ib));
        const V mix = hn::Add(hn::Mul(hb, highBandWeight), lb);
        const V mSize = LimitMagnitude(lanes, g, hn::Abs(mix));
        const V m = hn::CopySignToAbs(mSize, mix);
        const V ibSize = LimitMagnitude(lanes, g, hn::Abs(ib));
        const V shaped = hn::Add(hn::Add(hn::Mul(hn::Mul(odd, m), mSize), hn::Mul(even, hn::Mul(m, m))),
                                 hn::Mul(hn::Mul(hn::Mul(modulation, ibSize), reductionDb), compressed));
        return BlockDcAndEqualise(lanes, g, shaped, compressed);
    };
    RunLanes<kColourLanes / hn::MaxLanes(d)>(d, comp, limit, io, frames, step);
}

// As the KR-2B run; the terms a model does not have are multiplied by 0 and its colour gain is 1,
// so that they change nothing.
void RunLeftColourLanes(LeftColourLanes& kr40, LeftColourLanes& krxt, const ColourLaneIo& io, int frames) {
    const hn::CappedTag<double, kColourLanes> d;
    using V = hn::Vec<decltype(d)>;
    namespace L = left_colour;
    const V one = hn::Set(d, 1.0);
    const V zero = hn::Zero(d);
    const auto step = [&](auto& lanes, size_t g, V compressed, V gain, V reductionDb) HWY_ATTR {
        auto& mem = lanes.mem;
        const auto& co = lanes.co;
        const V x = hn::Mul(gain, compressed);
        const V u = hn::Mul(x, co[L::kColourGain][g]);
        V& rectifierY = mem[L::kRectifierY][g];
        rectifierY = hn::Mul(hn::Add(hn::Sub(x, mem[L::kRectifierX][g]), rectifierY), co[L::kRectifier][g]);
        mem[L::kRectifierX][g] = x;
        const V r = LimitMagnitude(lanes, g, hn::IfThenElseZero(hn::Lt(zero, rectifierY), rectifierY));
        const V lowBandInput = hn::Sub(one, co[L::kLowBand][g]);
        V& l1 = mem[L::kLowBand1][g];
        l1 = hn::Add(hn::Mul(lowBandInput, u), hn::Mul(co[L::kLowBand][g], l1));
        V& l2 = mem[L::kLowBand2][g];
        l2 = hn::Add(hn::Mul(lowBandInput, l1), hn::Mul(co[L::kLowBand][g], l2));
        const V mix = hn::Add(hn::Mul(u, co[L::kDirect][g]), l2);
        const V vSize = LimitMagnitude(lanes, g, hn::Abs(mix));
        const V v = hn::CopySignToAbs(vSize, mix);
        const V oddWeight = hn::Add(co[L::kOddBase][g], hn::Mul(co[L::kOddPerDb][g], reductionDb));
        const V evenWeight = hn::Add(co[L::kEvenBase][g], hn::Mul(co[L::kEvenPerDb][g], reductionDb));
        const V vv = hn::Mul(v, v);
        const V shaped = hn::Add(hn::Add(hn::Add(hn::Mul(hn::Mul(oddWeight, v), vSize), hn::Mul(evenWeight, vv)),
                                         hn::Mul(co[L::kCubic][g], hn::Mul(vv, v))),
                                 hn::Mul(hn::Mul(co[L::kRectified][g], r), r));
        return BlockDcAndEqualise(lanes, g, hn::Div(shaped, co[L::kColourGain][g]), x);
    };
    RunLanes<kColourLanes / hn::MaxLanes(d)>(d, kr40, krxt, io, frames, step);
}

}  // namespace engine::models::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::models {

HWY_EXPORT(RunKr2bColourLanes);
HWY_EXPORT(RunLeftColourLanes);

void runKr2bColourLanes(Kr2bColourLanes& comp, Kr2bColourLanes& limit, const ColourLaneIo& io, int frames) {
    HWY_DYNAMIC_DISPATCH(RunKr2bColourLanes)(comp, limit, io, frames);
}

void runLeftColourLanes(LeftColourLanes& kr40, LeftColourLanes& krxt, const ColourLaneIo& io, int frames) {
    HWY_DYNAMIC_DISPATCH(RunLeftColourLanes)(kr40, krxt, io, frames);
}

}  // namespace engine::models
#endif
