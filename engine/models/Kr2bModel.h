#pragma once

#include <array>

#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/models/ColourLanes.h"

namespace engine::models {

namespace kr2b {
struct ModeConstants;
}

// The KR-2B leveling compressor in one of its two modes ("Comp" or "Limit"), set by the constant
// set it is built from; "Peak Reduction" 0..10 sets how much of the signal reaches the detector.
class Kr2bModel {
public:
    explicit Kr2bModel(const kr2b::ModeConstants& mode);

    // [audio thread] The engine has clamped the value to 0..10.
    void setPeakReduction(double peakReduction);

    // [audio thread]
    void reset(double sampleRate);
    void clearState();
    dsp::ReductionDetector& detector() { return detector_; }
    // [audio thread] The sum of the magnitudes of the filter and colour memories (not the
    // detector's): not finite when one is not, 0 when all are clear; and their clearing.
    double memorySize() const;
    void clearMemories();

    // [audio thread] The measurement and the colour stage of the two modes of a stage at once,
    // their filters side by side; each mode comes out exactly as it would alone. Both modes
    // measure the same input: the filters to run (one, when the modes can share it), which the
    // caller runs from the stage input, then the targets from their outputs (one per filter).
    // Each mode applies its reductions and colour to its own channels; applyBoth returns each
    // mode's largest reduction.
    static int sidechainFilters(Kr2bModel* const* models, dsp::BiquadBank** filters);
    static void targetsFromSidechains(Kr2bModel* const* models, int filterCount, const double* const* const* sidechains,
                                      int channelCount, int frames, double* const* targetsDb);
    static std::array<double, 2> applyBoth(Kr2bModel* const* models, double* const* const* channels, int channelCount,
                                           int frames, const double* const* reductionsDb, const double* const* gains);

    // [any thread] The reduction a steady signal at levelDb settles to.
    double estimateReductionDb(double levelDb) const;

    double peakReductionDb() const { return peakReductionDb_; }

private:
    const kr2b::ModeConstants* mode_;
    double peakReduction_ = 5.0;
    double peakReductionDb_;
    dsp::BiquadBank sidechain_;
    dsp::ReductionDetector detector_;
    // Harmonic colour: odd and even harmonics of a low/high band mix of the compressed signal, a
    // term that grows with the gain reduction, and a small lift at the top of the band.
    Kr2bColourLanes colour_;
};

}  // namespace engine::models
