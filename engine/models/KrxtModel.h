#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/ChannelPair.h"
#include "engine/dsp/FirstOrder.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/models/ColourLanes.h"
#include "engine/models/LeftModel.h"

namespace engine::models {

namespace krxt {
struct ShaperConstants;
}

// Both channels' memories of a band-split shaper, a lane each: two low-pass stages and the DC
// blocker.
struct ShaperMemory {
    dsp::OnePoleLowPass<dsp::ChannelPair> lowBand1;
    dsp::OnePoleLowPass<dsp::ChannelPair> lowBand2;
    dsp::OnePoleHighPass<dsp::ChannelPair> dcBlocker;

    double size() const { return dsp::memorySize(lowBand1.y, lowBand2.y, dcBlocker.xPrev, dcBlocker.y); }
};

// A polynomial waveshaper of a low/direct band mix, used by the "KR-XT Saturation" and
// "KR-XT Distortion" switches.
class PolyShaper {
public:
    explicit PolyShaper(const krxt::ShaperConstants& constants) : constants_(&constants) {}
    // [audio thread]
    void reset(double sampleRate);
    void clear();
    // [audio thread] Mixes the shaped signal into the frames of one or two channels where `active`
    // is set, by each frame's `amount`; shaperGain is S, dcCoefficient the shared 5 Hz blocker
    // coefficient. Frames that are not active leave the memories alone.
    void mixIn(double* const* samples, int channelCount, const double* amounts, const bool* active, int frames,
               double shaperGain, double dcCoefficient);
    double memorySize() const { return memory_.size(); }

private:
    const krxt::ShaperConstants* constants_;
    double outputGain_ = 1.0;
    double lowBandCoefficient_ = 0.0;
    ShaperMemory memory_{};
};

// The KR-XT: the alternative left-stage compressor with its own ratio set, a 0..10 drive, attack
// and release, and three colour switches that fade in and out over 20 ms.
class KrxtModel : public LeftModel {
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
    // [audio thread] Whether the switch ramps are at their flags, not fading.
    bool switchesSettled() const;

    // [any thread] "KR-XT Drive" in dB for a knob value 0..10.
    static double driveTableDb(double drive);

    // [audio thread]
    void reset(double sampleRate);
    void clearState();
    // [audio thread] The measurement in three steps, so that a caller can run the sidechain filter
    // beside others: drive the channels in place (dsp::applyDrive), run sidechainFilter() from
    // them, then each frame's target reduction from its output.
    dsp::BiquadBank& sidechainFilter() { return sidechain_; }
    void targetsFromSidechain(const double* const* sidechain, int channelCount, int frames, double* targetsDb) const;
    // [audio thread] After the colour stage: runs the switch stages and takes the drive off again;
    // returns the largest reduction.
    double finishApply(double* const* channels, int channelCount, int frames, const double* driveGains,
                       const double* reductionsDb);
    // [audio thread] The colour stage, which runs beside the KR-40's (runLeftColourLanes) after the
    // detector's gains. It works on the compressed signal brought back to a fixed reference level
    // (times C, the shaper gain S), so "KR-XT Drive" does not change it; only the reduction does.
    LeftColourLanes& colour() { return colour_; }
    // [audio thread] The sum of the magnitudes of the memories the signal passes through (the
    // filters', the colour stage's, and the switch stages' while they run; not the detector's):
    // not finite when one is not, 0 when all are clear; and their clearing.
    double memorySize() const;
    void clearMemories();

    // [any thread] The reduction a steady signal at levelDb settles to, less the shapers' gains;
    // may be negative.
    double estimateReductionDb(double levelDb) const;

    double driveDb() const { return driveDb_; }

private:
    struct SwitchRamp {
        bool on = false;
        double value = 0.0;
        void snap() { value = on ? 1.0 : 0.0; }
        bool settled() const { return value == (on ? 1.0 : 0.0); }
        void step(double amount) { value = on ? std::min(value + amount, 1.0) : std::max(value - amount, 0.0); }
    };
    void updateDetectorSettings();
    bool switchStagesActive() const;
    void clearSwitchStages();
    void runSwitchStages(double* const* channels, int channelCount, int frames);

    int ratioIndex_ = 0;
    double attack_ = 5.0;
    double release_ = 5.0;
    double drive_ = 5.0;
    double driveDb_;
    double shaperGain_;  // S
    dsp::BiquadBank sidechain_;
    LeftColourLanes colour_;
    PolyShaper saturation_;
    PolyShaper distortion_;
    dsp::BiquadBank warmth_;
    SwitchRamp saturationRamp_;
    SwitchRamp distortionRamp_;
    SwitchRamp warmthRamp_;
    double switchRampStep_ = 0.0;
    double dcCoefficient_ = 0.0;
};

}  // namespace engine::models
