#pragma once

#include <array>

#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/ChannelPair.h"
#include "engine/dsp/FirstOrder.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/models/ColourLanes.h"
#include "engine/models/LeftModel.h"

namespace engine::models {

// Harmonic colour of the KR-40, applied after its gain at the driven level: odd harmonics of the
// band below ~60 Hz, even harmonics of the positive half-waves above ~90 Hz, then a peaking cut.
class Kr40ColourStage {
public:
    // [audio thread]
    void reset(double sampleRate);
    void clear();
    // [audio thread] Colours `frames` samples of one or two channels in place, each frame
    // multiplied by its gain first.
    void run(double* const* samples, int channelCount, int frames, const double* gains);
    double memorySize() const;
    // [audio thread] Hands the coefficients and memories to lanes `first` and `first + 1` of a run
    // beside the KR-XT's colour stage, and takes the memories back.
    void toLanes(LeftColourLanes& lanes, int first) const;
    void fromLanes(const LeftColourLanes& lanes, int first);

private:
    // Both channels' memories, a lane each.
    struct Memory {
        dsp::OnePoleHighPass<dsp::ChannelPair> rectifier;
        dsp::OnePoleLowPass<dsp::ChannelPair> lowBand1;
        dsp::OnePoleLowPass<dsp::ChannelPair> lowBand2;
        dsp::OnePoleHighPass<dsp::ChannelPair> dcBlocker;
    };
    double rectifierCoefficient_ = 0.0;
    double lowBandCoefficient_ = 0.0;
    double dcCoefficient_ = 0.0;
    Memory memory_{};
    dsp::BiquadBank eq_;
};

// The KR-40: a stereo-linked peak compressor driven from the front, with five ratio
// characteristics and "Attack"/"Release" on a 1..7 scale (7 fastest).
class Kr40Model : public LeftModel<Kr40Model> {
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
    // [audio thread] Applies the detector's reductions (with their linear gains) to the driven
    // channels, colours them and takes the drive off again; returns the largest reduction.
    double apply(double* const* channels, int channelCount, int frames, const double* driveGains,
                 const double* reductionsDb, const double* gains);
    // [audio thread] What apply does after the colour stage, for a caller that runs the colour
    // stage beside the KR-XT's.
    double finishApply(double* const* channels, int channelCount, int frames, const double* driveGains,
                       const double* reductionsDb);
    Kr40ColourStage& colour() { return colour_; }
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
    Kr40ColourStage colour_;
};

}  // namespace engine::models
