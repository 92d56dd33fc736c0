// Turning four vectors of four lanes round, for the passes that keep one lane per channel or per
// detector and read and write a row per frame. Included once per instruction set, after
// <hwy/highway.h>, from code compiled through Highway's foreach_target.
#if defined(ORVALLINE_ENGINE_DSP_TRANSPOSE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ORVALLINE_ENGINE_DSP_TRANSPOSE_INL_H_
#undef ORVALLINE_ENGINE_DSP_TRANSPOSE_INL_H_
#else
#define ORVALLINE_ENGINE_DSP_TRANSPOSE_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace engine::dsp::HWY_NAMESPACE {

#if HWY_TARGET != HWY_SCALAR
// Lane j of vector i becomes lane i of vector j: four frames of four channels become each frame's
// row of the four channels, and back. For four-lane vectors.
template <class D, class V>
HWY_INLINE void Transpose4(D d, V& v0, V& v1, V& v2, V& v3) {
    namespace hn = hwy::HWY_NAMESPACE;
    const V t0 = hn::InterleaveLower(d, v0, v1);  // 00 10 02 12
    const V t1 = hn::InterleaveUpper(d, v0, v1);  // 01 11 03 13
    const V t2 = hn::InterleaveLower(d, v2, v3);  // 20 30 22 32
    const V t3 = hn::InterleaveUpper(d, v2, v3);  // 21 31 23 33
    v0 = hn::ConcatLowerLower(d, t2, t0);
    v1 = hn::ConcatLowerLower(d, t3, t1);
    v2 = hn::ConcatUpperUpper(d, t2, t0);
    v3 = hn::ConcatUpperUpper(d, t3, t1);
}
#endif

}  // namespace engine::dsp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
