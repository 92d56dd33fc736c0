#pragma once

#include <array>

#include "engine/models/Kr2bConstants.h"
#include "tests/engine/reference/BiquadBank.h"
#include "tests/engine/reference/FirstOrder.h"
#include "tests/engine/reference/ReductionDetector.h"

namespace reference::models {

namespace kr2b = engine::models::kr2b;

// Harmonic colour of the KR-2B: odd and even harmonics of a low/high band mix of the compressed
// signal, a term that grows with the gain reduction, and a small lift at the top of the band.
class Kr2bColourStage {
public:
    // [audio thread]
    void reset(double sampleRate);
    void clear();
    // x is the uncompressed sample, a = x * gain the compressed one.
    double run(int channel, double x, double a, double reductionDb);
    bool hasFiniteState() const;

private:
    struct ChannelMemory {
        dsp::OnePoleLowPass lowBand;
        dsp::OnePoleLowPass inputBand;
        dsp::OnePoleHighPass highBand;
        dsp::OnePoleHighPass dcBlocker;
    };
    double lowBandCoefficient_ = 0.0;
    double highBandCoefficient_ = 0.0;
    double inputBandCoefficient_ = 0.0;
    double dcCoefficient_ = 0.0;
    std::array<ChannelMemory, dsp::kMaxFilterChannels> memory_{};
    dsp::BiquadBank eq_;
};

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
    // [audio thread] Processes up to 64 frames in place; returns the largest gain reduction in dB.
    double process(double* const* channels, int channelCount, int frames);
    bool hasFiniteState() const;

    // [any thread] The reduction a steady signal at levelDb settles to.
    double estimateReductionDb(double levelDb) const;

    double peakReductionDb() const { return peakReductionDb_; }

private:
    const kr2b::ModeConstants* mode_;
    double peakReduction_ = 5.0;
    double peakReductionDb_;
    dsp::BiquadBank sidechain_;
    dsp::ReductionDetector detector_;
    Kr2bColourStage colour_;
};

}  // namespace reference::models
