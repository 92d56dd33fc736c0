#pragma once

#include "engine/dsp/ReductionDetector.h"

namespace engine::models {

// What the two left-stage models (KR-40 and KR-XT) share: the detector between their measurement
// and their colour stage.
class LeftModel {
public:
    dsp::ReductionDetector& detector() { return detector_; }
    const dsp::DetectorSettings& detectorSettings() const { return detector_.settings(); }

protected:
    dsp::ReductionDetector detector_;
};

}  // namespace engine::models
