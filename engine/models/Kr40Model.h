#pragma once

#include "engine/models/ColourLanes.h"
#include "engine/models/LeftModel.h"

namespace engine::models {

// The KR-40: a stereo-linked peak compressor driven from the front, with five ratio
// characteristics and "Attack"/"Release" on a 1..7 scale (7 fastest).
class Kr40Model : public LeftModel {
public:
    Kr40Model() { updateDetectorSettings(); }

    // [audio thread] Settings; the engine has clamped the knob values already.
    void setRatio(int ratioIndex);
    void setAttack(double attack);
    void setRelease(double release);

    // [audio thread]
    void reset(double sampleRate);
    void clearState();
    // [audio thread] Drives the channels in place and writes each frame's target reduction.
    void measure(double* const* channels, int channelCount, int frames, const double* driveGains, double* targetsDb);
    // [audio thread] After the colour stage: takes the drive off again; returns the largest
    // reduction.
    double finishApply(double* const* channels, int channelCount, int frames, const double* driveGains,
                       const double* reductionsDb);
    // [audio thread] The colour stage, which runs beside the KR-XT's (runLeftColourLanes) after the
    // detector's gains: odd harmonics of the band below ~60 Hz, even harmonics of the positive
    // half-waves above ~90 Hz, then a peaking cut, at the driven level.
    LeftColourLanes& colour() { return colour_; }
    // [audio thread] The sum of the magnitudes of the filter and colour memories (not the
    // detector's): not finite when one is not, 0 when all are clear; and their clearing.
    double memorySize() const { return colour_.memorySize(); }
    void clearMemories() { colour_.clear(); }

    // [any thread] The reduction a steady signal at levelDb settles to.
    double estimateReductionDb(double levelDb, double driveDb) const;

private:
    void updateDetectorSettings();

    int ratioIndex_ = 0;
    double attack_ = 5.0;
    double release_ = 4.0;
    LeftColourLanes colour_;
};

}  // namespace engine::models
