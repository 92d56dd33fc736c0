// Compiled once per instruction set through Highway's foreach_target; the dispatch picks the best
// one the CPU has (see dsp::prepareVectorMath).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/models/Kr2bColourLanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "engine/models/Kr2bColourLanes.h"
#include "engine/models/Kr2bConstants.h"

HWY_BEFORE_NAMESPACE();
namespace engine::models::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Only plain multiplications and additions, in the order of the one-pair loop, so that every lane
// rounds as it does there.
template <size_t Groups, class D>
HWY_INLINE void RunGroups(D d, const Kr2bColourCoefficients& c, Kr2bColourLaneState& state,
                          double (*samples)[kKr2bColourLanes], const double (*gains)[kKr2bColourLanes],
                          const double (*reductionsDb)[kKr2bColourLanes], int frames) {
    using V = hn::Vec<D>;
    using Row = Kr2bColourLaneState::Row;
    constexpr size_t kWidth = hn::MaxLanes(d);
    // All four lanes' filter memories stay in registers for the whole run and reach `state` only
    // after the last frame. Groups vectors of kWidth lanes cover the four lanes: with two-lane
    // vectors, group 1 holds lanes 2 and 3.
    V mem[Row::kRows][Groups];
    for (int r = 0; r < Row::kRows; ++r)
        for (size_t g = 0; g < Groups; ++g)
            mem[r][g] = hn::LoadU(d, state.rows[r] + g * kWidth);
    const V lowBand = hn::Set(d, c.lowBand), highBand = hn::Set(d, c.highBand), inputBand = hn::Set(d, c.inputBand);
    // Computing 1 - coefficient once, in scalar, gives every lane the same rounded factor.
    const V lowBandInput = hn::Set(d, 1.0 - c.lowBand), inputBandInput = hn::Set(d, 1.0 - c.inputBand);
    const V dc = hn::Set(d, c.dc);
    const V b0 = hn::Set(d, c.eq.b0), c1 = hn::Set(d, c.eq.c1), c2 = hn::Set(d, c.eq.c2), a1 = hn::Set(d, c.eq.a1),
            a2 = hn::Set(d, c.eq.a2);
    const V highBandWeight = hn::Set(d, kr2b::kHighBandWeight);
    const V odd = hn::Set(d, kr2b::kOddAmount), even = hn::Set(d, kr2b::kEvenAmount);
    const V modulation = hn::Set(d, kr2b::kModulationAmount);
    for (int k = 0; k < frames; ++k) {
        for (size_t g = 0; g < Groups; ++g) {
            const size_t at = g * kWidth;
            // Each frame is a row of four lanes, so group g of frame k starts at samples[k] + g *
            // kWidth.
            const V x = hn::LoadU(d, samples[k] + at);
            const V compressed = hn::Mul(x, hn::LoadU(d, gains[k] + at));
            V& lb = mem[Row::kLowBand][g];
            // A one-pole lowpass: lb = (1 - a) c + a lb.
            lb = hn::Add(hn::Mul(lowBandInput, compressed), hn::Mul(lowBand, lb));
            V& hb = mem[Row::kHighBandY][g];
            // A one-pole highpass, (c - previous c + hb) times the coefficient. The previous input
            // has to be read before the next line stores this frame's.
            hb = hn::Mul(hn::Add(hn::Sub(compressed, mem[Row::kHighBandX][g]), hb), highBand);
            mem[Row::kHighBandX][g] = compressed;
            V& ib = mem[Row::kInputBand][g];
            // This band follows the uncompressed input x, not the compressed sample.
            ib = hn::Add(hn::Mul(inputBandInput, x), hn::Mul(inputBand, ib));
            const V m = hn::Add(hn::Mul(hb, highBandWeight), lb);
            // m |m| keeps the sign of m, while m m is never negative. The modulation term grows
            // with |ib|, with the reduction in dB and with the compressed sample.
            const V shaped = hn::Add(
                hn::Add(hn::Mul(hn::Mul(odd, m), hn::Abs(m)), hn::Mul(even, hn::Mul(m, m))),
                hn::Mul(hn::Mul(hn::Mul(modulation, hn::Abs(ib)), hn::LoadU(d, reductionsDb[k] + at)), compressed));
            V& dcY = mem[Row::kDcY][g];
            // The DC blocker has the same highpass form as the high band, run on the shaped
            // signal.
            dcY = hn::Mul(hn::Add(hn::Sub(shaped, mem[Row::kDcX][g]), dcY), dc);
            mem[Row::kDcX][g] = shaped;
            const V in = hn::Add(compressed, dcY);
            V& s1 = mem[Row::kEqS1][g];
            V& s2 = mem[Row::kEqS2][g];
            // A transposed direct-form biquad. `next` and the new s2 both read the old s1, so s1
            // may only be replaced after both are computed.
            const V y = hn::Add(hn::Mul(b0, in), s1);
            const V next = hn::Sub(hn::Add(hn::Mul(c1, in), s2), hn::Mul(a1, s1));
            s2 = hn::Sub(hn::Mul(c2, in), hn::Mul(a2, s1));
            s1 = next;
            // The output overwrites that frame's input in place.
            hn::StoreU(y, d, samples[k] + at);
        }
    }
    for (int r = 0; r < Row::kRows; ++r)
        for (size_t g = 0; g < Groups; ++g)
            hn::StoreU(mem[r][g], d, state.rows[r] + g * kWidth);
}

void RunKr2bColourLanes(const Kr2bColourCoefficients& c, Kr2bColourLaneState& state,
                        double (*samples)[kKr2bColourLanes], const double (*gains)[kKr2bColourLanes],
                        const double (*reductionsDb)[kKr2bColourLanes], int frames) {
    const hn::CappedTag<double, kKr2bColourLanes> d;
    // One group on four-lane vectors, two on two-lane vectors, four on the scalar target.
    constexpr size_t kGroups = kKr2bColourLanes / hn::MaxLanes(d);
    RunGroups<kGroups>(d, c, state, samples, gains, reductionsDb, frames);
}

}  // namespace engine::models::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace engine::models {

HWY_EXPORT(RunKr2bColourLanes);

void runKr2bColourLanes(const Kr2bColourCoefficients& c, Kr2bColourLaneState& state,
                        double (*samples)[kKr2bColourLanes], const double (*gains)[kKr2bColourLanes],
                        const double (*reductionsDb)[kKr2bColourLanes], int frames) {
    // Calls the copy compiled for the best instruction set the CPU has.
    HWY_DYNAMIC_DISPATCH(RunKr2bColourLanes)(c, state, samples, gains, reductionsDb, frames);
}

}  // namespace engine::models
#endif
