#pragma once

#include <algorithm>
#include <array>

#include "engine/models/KrxtConstants.h"
#include "tests/engine/reference/BiquadBank.h"
#include "tests/engine/reference/FirstOrder.h"
#include "tests/engine/reference/ReductionDetector.h"

namespace reference::models {

namespace krxt = engine::models::krxt;

// Harmonic colour of the KR-XT. It works on the compressed signal brought back to a fixed
// reference level (times C), so "KR-XT Drive" does not change it; only the reduction does.
class KrxtColourStage {
public:
    // [audio thread]
    void reset(double sampleRate, double colourGain);
    void setColourGain(double colourGain) { colourGain_ = colourGain; }
    void clear();
    double run(int channel, double e, double reductionDb);
    bool hasFiniteState() const;

private:
    struct ChannelMemory {
        dsp::OnePoleLowPass lowBand1;
        dsp::OnePoleLowPass lowBand2;
        dsp::OnePoleHighPass dcBlocker;
    };
    double lowBandCoefficient_ = 0.0;
    double dcCoefficient_ = 0.0;
    double colourGain_ = 1.0;  // C
    std::array<ChannelMemory, dsp::kMaxFilterChannels> memory_{};
    dsp::BiquadBank eq_;
};

// A polynomial waveshaper of a low/direct band mix, used by the "KR-XT Saturation" and
// "KR-XT Distortion" switches.
class PolyShaper {
public:
    explicit PolyShaper(const krxt::ShaperConstants& constants) : constants_(&constants) {}
    // [audio thread]
    void reset(double sampleRate);
    void clear();
    // shaperGain is S, dcCoefficient the shared 5 Hz blocker coefficient.
    double run(int channel, double x, double shaperGain, double dcCoefficient);
    bool hasFiniteState() const;

private:
    struct ChannelMemory {
        dsp::OnePoleLowPass lowBand1;
        dsp::OnePoleLowPass lowBand2;
        dsp::OnePoleHighPass dcBlocker;
    };
    const krxt::ShaperConstants* constants_;
    double outputGain_ = 1.0;
    double lowBandCoefficient_ = 0.0;
    std::array<ChannelMemory, dsp::kMaxFilterChannels> memory_{};
};

// The KR-XT: the alternative left-stage compressor with its own ratio set, a 0..10 drive, attack
// and release, and three colour switches that fade in and out over 20 ms.
class KrxtModel {
public:
    KrxtModel();

    // [audio thread] Settings; the engine has clamped the knob values already.
    void setRatio(int ratioIndex);
    void setAttack(double attack);
    void setRelease(double release);
    void setDrive(double drive);
    void setSwitches(bool distortion, bool saturation, bool warmth);
    // [audio thread] Puts the switch ramps at their flags without fading.
    void snapSwitches();

    // [any thread] "KR-XT Drive" in dB for a knob value 0..10.
    static double driveTableDb(double drive);

    // [audio thread]
    void reset(double sampleRate);
    void clearState();
    // [audio thread] Processes up to 64 frames in place with the per-frame drive gains; returns the
    // largest gain reduction in dB.
    double process(double* const* channels, int channelCount, int frames, const double* driveGains);
    bool hasFiniteState() const;

    // [any thread] The reduction a steady signal at levelDb settles to, less the shapers' gains;
    // may be negative.
    double estimateReductionDb(double levelDb) const;

    const dsp::DetectorSettings& detectorSettings() const { return detector_.settings(); }
    double driveDb() const { return driveDb_; }

private:
    struct SwitchRamp {
        bool on = false;
        double value = 0.0;
        void snap() { value = on ? 1.0 : 0.0; }
        void step(double amount) { value = on ? std::min(value + amount, 1.0) : std::max(value - amount, 0.0); }
    };
    void updateDetectorSettings();
    bool switchStagesActive() const;

    int ratioIndex_ = 0;
    double attack_ = 5.0;
    double release_ = 5.0;
    double drive_ = 5.0;
    double driveDb_;
    double shaperGain_;  // S
    dsp::BiquadBank sidechain_;
    dsp::ReductionDetector detector_;
    KrxtColourStage colour_;
    PolyShaper saturation_;
    PolyShaper distortion_;
    dsp::BiquadBank warmth_;
    SwitchRamp saturationRamp_;
    SwitchRamp distortionRamp_;
    SwitchRamp warmthRamp_;
    double switchRampStep_ = 0.0;
    double dcCoefficient_ = 0.0;
};

}  // namespace reference::models
