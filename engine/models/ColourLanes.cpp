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

// Only plain multiplications and additions, in the order of the one-pair loop, so that every lane
// rounds as it does there.
template <size_t Groups, class D>
HWY_INLINE void RunKr2bGroups(D d, const Kr2bColourCoefficients& c, Kr2bColourLaneState& state, const ColourLaneIo& io,
                              int frames) {
    using V = hn::Vec<D>;
    using Row = Kr2bColourLaneState::Row;
    constexpr size_t kWidth = hn::MaxLanes(d);
    V mem[Row::kRows][Groups];
    for (int r = 0; r < Row::kRows; ++r)
        for (size_t g = 0; g < Groups; ++g)
            mem[r][g] = hn::LoadU(d, state.rows[r] + g * kWidth);
    const V lowBand = hn::Set(d, c.lowBand), highBand = hn::Set(d, c.highBand), inputBand = hn::Set(d, c.inputBand);
    const V lowBandInput = hn::Set(d, 1.0 - c.lowBand), inputBandInput = hn::Set(d, 1.0 - c.inputBand);
    const V dc = hn::Set(d, c.dc);
    const V b0 = hn::Set(d, c.eq.b0), c1 = hn::Set(d, c.eq.c1), c2 = hn::Set(d, c.eq.c2), a1 = hn::Set(d, c.eq.a1),
            a2 = hn::Set(d, c.eq.a2);
    const V highBandWeight = hn::Set(d, kr2b::kHighBandWeight);
    const V odd = hn::Set(d, kr2b::kOddAmount), even = hn::Set(d, kr2b::kEvenAmount);
    const V modulation = hn::Set(d, kr2b::kModulationAmount);
    for (int k = 0; k < frames; k += kChunk) {
        const int n = std::min(kChunk, frames - k);
        V xs[kChunk][Groups], gains[kChunk][Groups], reductions[kChunk][Groups];
        V ys[kChunk][Groups] = {};  // rows past the end of a last partial chunk stay unused
        LoadChunk<Groups>(d, io, k, n, xs, gains, reductions);
        for (int f = 0; f < n; ++f) {
            for (size_t g = 0; g < Groups; ++g) {
                const V x = xs[f][g];
                const V compressed = hn::Mul(x, gains[f][g]);
                V& lb = mem[Row::kLowBand][g];
                lb = hn::Add(hn::Mul(lowBandInput, compressed), hn::Mul(lowBand, lb));
                V& hb = mem[Row::kHighBandY][g];
                hb = hn::Mul(hn::Add(hn::Sub(compressed, mem[Row::kHighBandX][g]), hb), highBand);
                mem[Row::kHighBandX][g] = compressed;
                V& ib = mem[Row::kInputBand][g];
                ib = hn::Add(hn::Mul(inputBandInput, x), hn::Mul(inputBand, ib));
                const V m = hn::Add(hn::Mul(hb, highBandWeight), lb);
                const V shaped =
                    hn::Add(hn::Add(hn::Mul(hn::Mul(odd, m), hn::Abs(m)), hn::Mul(even, hn::Mul(m, m))),
                            hn::Mul(hn::Mul(hn::Mul(modulation, hn::Abs(ib)), reductions[f][g]), compressed));
                V& dcY = mem[Row::kDcY][g];
                dcY = hn::Mul(hn::Add(hn::Sub(shaped, mem[Row::kDcX][g]), dcY), dc);
                mem[Row::kDcX][g] = shaped;
                const V in = hn::Add(compressed, dcY);
                V& s1 = mem[Row::kEqS1][g];
                V& s2 = mem[Row::kEqS2][g];
                ys[f][g] = hn::Add(hn::Mul(b0, in), s1);
                const V next = hn::Sub(hn::Add(hn::Mul(c1, in), s2), hn::Mul(a1, s1));
                s2 = hn::Sub(hn::Mul(c2, in), hn::Mul(a2, s1));
                s1 = next;
            }
        }
        StoreChunk<Groups>(d, io, k, n, ys);
    }
    for (int r = 0; r < Row::kRows; ++r)
        for (size_t g = 0; g < Groups; ++g)
            hn::StoreU(mem[r][g], d, state.rows[r] + g * kWidth);
}

void RunKr2bColourLanes(const Kr2bColourCoefficients& c, Kr2bColourLaneState& state, const ColourLaneIo& io,
                        int frames) {
    const hn::CappedTag<double, kColourLanes> d;
    constexpr size_t kGroups = kColourLanes / hn::MaxLanes(d);
    RunKr2bGroups<kGroups>(d, c, state, io, frames);
}

// As the KR-2B run, with the coefficients per lane; the terms a model does not have are multiplied
// by 0 and its colour gain is 1, so every lane rounds as its model's one-pair loop does.
template <size_t Groups, class D>
HWY_INLINE void RunLeftGroups(D d, LeftColourLanes& lanes, const ColourLaneIo& io, int frames) {
    using V = hn::Vec<D>;
    using L = LeftColourLanes;
    constexpr size_t kWidth = hn::MaxLanes(d);
    V mem[L::kMemories][Groups];
    V co[L::kCoefficients][Groups];
    V lowBandInput[Groups];
    for (size_t g = 0; g < Groups; ++g) {
        for (int r = 0; r < L::kMemories; ++r)
            mem[r][g] = hn::LoadU(d, lanes.memories[r] + g * kWidth);
        for (int r = 0; r < L::kCoefficients; ++r)
            co[r][g] = hn::LoadU(d, lanes.coefficients[r] + g * kWidth);
        lowBandInput[g] = hn::Sub(hn::Set(d, 1.0), co[L::kLowBand][g]);
    }
    const V zero = hn::Zero(d);
    for (int k = 0; k < frames; k += kChunk) {
        const int n = std::min(kChunk, frames - k);
        V xs[kChunk][Groups], gains[kChunk][Groups], reductions[kChunk][Groups];
        V ys[kChunk][Groups] = {};  // rows past the end of a last partial chunk stay unused
        LoadChunk<Groups>(d, io, k, n, xs, gains, reductions);
        for (int f = 0; f < n; ++f) {
            for (size_t g = 0; g < Groups; ++g) {
                const V x = hn::Mul(gains[f][g], xs[f][g]);
                const V u = hn::Mul(x, co[L::kColourGain][g]);
                V& rectifierY = mem[L::kRectifierY][g];
                rectifierY = hn::Mul(hn::Add(hn::Sub(x, mem[L::kRectifierX][g]), rectifierY), co[L::kRectifier][g]);
                mem[L::kRectifierX][g] = x;
                const V r = hn::IfThenElseZero(hn::Lt(zero, rectifierY), rectifierY);
                V& l1 = mem[L::kLowBand1][g];
                l1 = hn::Add(hn::Mul(lowBandInput[g], u), hn::Mul(co[L::kLowBand][g], l1));
                V& l2 = mem[L::kLowBand2][g];
                l2 = hn::Add(hn::Mul(lowBandInput[g], l1), hn::Mul(co[L::kLowBand][g], l2));
                const V v = hn::Add(hn::Mul(u, co[L::kDirect][g]), l2);
                const V red = reductions[f][g];
                const V oddWeight = hn::Add(co[L::kOddBase][g], hn::Mul(co[L::kOddPerDb][g], red));
                const V evenWeight = hn::Add(co[L::kEvenBase][g], hn::Mul(co[L::kEvenPerDb][g], red));
                const V vv = hn::Mul(v, v);
                const V shaped =
                    hn::Add(hn::Add(hn::Add(hn::Mul(hn::Mul(oddWeight, v), hn::Abs(v)), hn::Mul(evenWeight, vv)),
                                    hn::Mul(co[L::kCubic][g], hn::Mul(vv, v))),
                            hn::Mul(hn::Mul(co[L::kRectified][g], r), r));
                const V w = hn::Div(shaped, co[L::kColourGain][g]);
                V& dcY = mem[L::kDcY][g];
                dcY = hn::Mul(hn::Add(hn::Sub(w, mem[L::kDcX][g]), dcY), co[L::kDc][g]);
                mem[L::kDcX][g] = w;
                const V in = hn::Add(x, dcY);
                V& s1 = mem[L::kEqS1][g];
                V& s2 = mem[L::kEqS2][g];
                ys[f][g] = hn::Add(hn::Mul(co[L::kB0][g], in), s1);
                const V next = hn::Sub(hn::Add(hn::Mul(co[L::kC1][g], in), s2), hn::Mul(co[L::kA1][g], s1));
                s2 = hn::Sub(hn::Mul(co[L::kC2][g], in), hn::Mul(co[L::kA2][g], s1));
                s1 = next;
            }
        }
        StoreChunk<Groups>(d, io, k, n, ys);
    }
    for (int r = 0; r < L::kMemories; ++r)
        for (size_t g = 0; g < Groups; ++g)
            hn::StoreU(mem[r][g], d, lanes.memories[r] + g * kWidth);
}

void RunLeftColourLanes(LeftColourLanes& lanes, const ColourLaneIo& io, int frames) {
    const hn::CappedTag<double, kColourLanes> d;
    constexpr size_t kGroups = kColourLanes / hn::MaxLanes(d);
    RunLeftGroups<kGroups>(d, lanes, io, frames);
}

}  // namespace engine::models::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::models {

HWY_EXPORT(RunKr2bColourLanes);
HWY_EXPORT(RunLeftColourLanes);

void runKr2bColourLanes(const Kr2bColourCoefficients& c, Kr2bColourLaneState& state, const ColourLaneIo& io,
                        int frames) {
    HWY_DYNAMIC_DISPATCH(RunKr2bColourLanes)(c, state, io, frames);
}

void runLeftColourLanes(LeftColourLanes& lanes, const ColourLaneIo& io, int frames) {
    HWY_DYNAMIC_DISPATCH(RunLeftColourLanes)(lanes, io, frames);
}

}  // namespace engine::models
#endif
