#pragma once

#include <array>

#include "engine/models/Kr40Constants.h"
#include "tests/engine/reference/BiquadBank.h"
#include "tests/engine/reference/FirstOrder.h"
#include "tests/engine/reference/ReductionDetector.h"

namespace reference::models {

namespace kr40 = engine::models::kr40;

// Harmonic colour of the KR-40, applied after its gain at the driven level: odd harmonics of the
// band below ~60 Hz, even harmonics of the positive half-waves above ~90 Hz, then a peaking cut.
class Kr40ColourStage {
public:
    // [audio thread]
    void reset(double sampleRate);
    void clear();
    double run(int channel, double x);
    bool hasFiniteState() const;

private:
    struct ChannelMemory {
        dsp::OnePoleHighPass rectifier;
        dsp::OnePoleLowPass lowBand1;
        dsp::OnePoleLowPass lowBand2;
        dsp::OnePoleHighPass dcBlocker;
    };
    double rectifierCoefficient_ = 0.0;
    double lowBandCoefficient_ = 0.0;
    double dcCoefficient_ = 0.0;
    std::array<ChannelMemory, dsp::kMaxFilterChannels> memory_{};
    dsp::BiquadBank eq_;
};

// The KR-40: a stereo-linked peak compressor driven from the front, with five ratio
// characteristics and "Attack"/"Release" on a 1..7 scale (7 fastest).
class Kr40Model {
public:
    Kr40Model() { updateDetectorSettings(); }

    // [audio thread] Settings; the engine has clamped the knob values already.
    void setRatio(int ratioIndex);
    void setAttack(double attack);
    void setRelease(double release);

    // [audio thread]
    void reset(double sampleRate);
    void clearState();
    // [audio thread] Processes up to 64 frames in place with the per-frame drive gains; returns the
    // largest gain reduction in dB.
    double process(double* const* channels, int channelCount, int frames, const double* driveGains);
    bool hasFiniteState() const { return detector_.hasFiniteState() && colour_.hasFiniteState(); }

    // [any thread] The reduction a steady signal at levelDb settles to.
    double estimateReductionDb(double levelDb, double driveDb) const;

    const dsp::DetectorSettings& detectorSettings() const { return detector_.settings(); }

private:
    void updateDetectorSettings();

    int ratioIndex_ = 0;
    double attack_ = 5.0;
    double release_ = 4.0;
    dsp::ReductionDetector detector_;
    Kr40ColourStage colour_;
};

}  // namespace reference::models
