#pragma once

#include "engine/SubBlock.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/dsp/VectorMath.h"

namespace engine::models {

// What the two left-stage models (KR-40 and KR-XT) share: a detector between their measure and
// their apply, and a whole sub-block run through the three. `Model` supplies
//   void measure(double* const* channels, int channelCount, int frames, const double* driveGains,
//                double* targetsDb);
//   double apply(double* const* channels, int channelCount, int frames, const double* driveGains,
//                const double* reductionsDb, const double* gains);
template <class Model>
class LeftModel {
public:
    // [audio thread] Processes up to 64 frames in place with the per-frame drive gains; returns the
    // largest gain reduction in dB. The same as measure, the detector over the targets, then apply.
    double process(double* const* channels, int channelCount, int frames, const double* driveGains) {
        Model& model = static_cast<Model&>(*this);
        double reductions[kSubBlockFrames];
        model.measure(channels, channelCount, frames, driveGains, reductions);
        detector_.run(reductions, reductions, frames);
        double gains[kSubBlockFrames];
        dsp::reductionGains(reductions, gains, frames);
        return model.apply(channels, channelCount, frames, driveGains, reductions, gains);
    }

    dsp::ReductionDetector& detector() { return detector_; }
    const dsp::DetectorSettings& detectorSettings() const { return detector_.settings(); }

protected:
    dsp::ReductionDetector detector_;
};

}  // namespace engine::models
