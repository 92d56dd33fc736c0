#include "tests/engine/reference/KrxtModel.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/KnobTable.h"
#include "engine/models/KrxtConstants.h"
#include "tests/engine/reference/Level.h"

namespace reference::models {

void KrxtColourStage::reset(double sampleRate, double colourGain) {
    lowBandCoefficient_ = dsp::firstOrderCoefficient(krxt::kLowBandHz, sampleRate);
    colourGain_ = colourGain;
    dcCoefficient_ = dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate);
    eq_.designPeaking(krxt::kEqHz, krxt::kEqGainDb, krxt::kEqQ, sampleRate);
    clear();
}

void KrxtColourStage::clear() {
    memory_.fill(ChannelMemory{});
    eq_.clear();
}

double KrxtColourStage::run(int channel, double e, double reductionDb) {
    ChannelMemory& m = memory_[channel];
    const double u = e * colourGain_;
    const double l1 = m.lowBand1.run(u, lowBandCoefficient_);
    const double l2 = m.lowBand2.run(l1, lowBandCoefficient_);
    const double v = u * krxt::kDirectWeight + l2;
    const double w = ((krxt::kOddBase + krxt::kOddPerDb * reductionDb) * v * std::abs(v) +
                      (krxt::kEvenBase + krxt::kEvenPerDb * reductionDb) * (v * v) + krxt::kCubicAmount * (v * v * v)) /
                     colourGain_;
    const double d = m.dcBlocker.run(w, dcCoefficient_);
    return eq_.run(channel, e + d);
}

bool KrxtColourStage::hasFiniteState() const {
    double sum = 0.0;
    for (const ChannelMemory& m : memory_)
        sum += m.lowBand1.y + m.lowBand2.y + m.dcBlocker.xPrev + m.dcBlocker.y;
    return std::isfinite(sum) && eq_.hasFiniteState();
}

void PolyShaper::reset(double sampleRate) {
    outputGain_ = dsp::dbToGain(constants_->gainDb);
    lowBandCoefficient_ = dsp::firstOrderCoefficient(constants_->lowBandHz, sampleRate);
    clear();
}

void PolyShaper::clear() { memory_.fill(ChannelMemory{}); }

double PolyShaper::run(int channel, double x, double shaperGain, double dcCoefficient) {
    const krxt::ShaperConstants& k = *constants_;
    ChannelMemory& m = memory_[channel];
    const double u = x * shaperGain;
    const double l1 = m.lowBand1.run(u, lowBandCoefficient_);
    const double l2 = m.lowBand2.run(l1, lowBandCoefficient_);
    const double v = u * k.directWeight + l2;
    const double s = (k.oddSquareAmount * v * std::abs(v) + k.squareAmount * (v * v) + k.cubeAmount * (v * v * v) +
                      k.fourthAmount * (v * v * v * v)) /
                     shaperGain;
    const double d = m.dcBlocker.run(s, dcCoefficient);
    return (d + x) * outputGain_;
}

bool PolyShaper::hasFiniteState() const {
    double sum = 0.0;
    for (const ChannelMemory& m : memory_)
        sum += m.lowBand1.y + m.lowBand2.y + m.dcBlocker.xPrev + m.dcBlocker.y;
    return std::isfinite(sum);
}

KrxtModel::KrxtModel()
    : driveDb_(driveTableDb(drive_)), shaperGain_(dsp::dbToGain(krxt::kReferenceDb - driveDb_)),
      saturation_(krxt::kSaturation), distortion_(krxt::kDistortion) {
    colour_.setColourGain(shaperGain_);
    updateDetectorSettings();
}

double KrxtModel::driveTableDb(double drive) { return dsp::interpolateLinear(krxt::kDriveDb, drive); }

void KrxtModel::setRatio(int ratioIndex) {
    ratioIndex_ = std::clamp(ratioIndex, 0, static_cast<int>(krxt::kRatios.size()) - 1);
    updateDetectorSettings();
}

void KrxtModel::setAttack(double attack) {
    attack_ = attack;
    updateDetectorSettings();
}

void KrxtModel::setRelease(double release) {
    release_ = release;
    updateDetectorSettings();
}

void KrxtModel::setDrive(double drive) {
    drive_ = drive;
    driveDb_ = driveTableDb(drive);
    shaperGain_ = dsp::dbToGain(krxt::kReferenceDb - driveDb_);
    colour_.setColourGain(shaperGain_);
}

void KrxtModel::setSwitches(bool distortion, bool saturation, bool warmth) {
    distortionRamp_.on = distortion;
    saturationRamp_.on = saturation;
    warmthRamp_.on = warmth;
}

void KrxtModel::snapSwitches() {
    saturationRamp_.snap();
    distortionRamp_.snap();
    warmthRamp_.snap();
}

void KrxtModel::updateDetectorSettings() {
    const krxt::RatioBlock& block = krxt::kRatios[ratioIndex_];
    dsp::DetectorSettings s;
    s.attack1Ms = s.attack2Ms = dsp::interpolateGeometric(block.attackMs, attack_);
    s.blend = krxt::kBlend;
    s.knee1Db = s.knee2Db = krxt::kKneeDb;
    s.release1Ms = s.release2Ms = dsp::interpolateGeometric(block.releaseMs, release_);
    s.slowDepth = krxt::kSlowDepth;
    s.slowMs = krxt::kSlowMs;
    detector_.configure(s);
}

void KrxtModel::reset(double sampleRate) {
    sidechain_.designHighPass(krxt::kSidechainHighPassHz, krxt::kSidechainHighPassQ, sampleRate);
    detector_.setSampleRate(sampleRate);
    shaperGain_ = dsp::dbToGain(krxt::kReferenceDb - driveDb_);
    colour_.reset(sampleRate, shaperGain_);

    switchRampStep_ = 1.0 / std::max(0.02 * sampleRate, 1.0);
    dcCoefficient_ = dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate);
    saturation_.reset(sampleRate);
    distortion_.reset(sampleRate);
    warmth_.designHighShelf(krxt::kWarmthHz, krxt::kWarmthGainDb, krxt::kWarmthQ, sampleRate);

    updateDetectorSettings();
    clearState();
}

void KrxtModel::clearState() {
    detector_.clear();
    colour_.clear();
    saturation_.clear();
    distortion_.clear();
    warmth_.clear();
    sidechain_.clear();
    snapSwitches();
}

bool KrxtModel::hasFiniteState() const {
    return detector_.hasFiniteState() && colour_.hasFiniteState() && saturation_.hasFiniteState() &&
           distortion_.hasFiniteState() && warmth_.hasFiniteState() && sidechain_.hasFiniteState();
}

bool KrxtModel::switchStagesActive() const {
    return saturationRamp_.on || distortionRamp_.on || warmthRamp_.on || saturationRamp_.value != 0.0 ||
           distortionRamp_.value != 0.0 || warmthRamp_.value != 0.0;
}

double KrxtModel::process(double* const* channels, int channelCount, int frames, const double* driveGains) {
    const dsp::StaticCurve& curve = krxt::kRatios[ratioIndex_].curve;
    double largestReduction = 0.0;
    for (int k = 0; k < frames; ++k) {
        double peak = 0.0;
        for (int c = 0; c < channelCount; ++c) {
            channels[c][k] *= driveGains[k];
            peak = std::max(peak, std::abs(sidechain_.run(c, channels[c][k])));
        }
        const double reduction = detector_.step(curve.lookup(dsp::peakLevelDb(peak)));
        largestReduction = std::max(largestReduction, reduction);
        const double gain = dsp::reductionGain(reduction);

        // The switch stages cost nothing once every switch is off and has faded out.
        const bool switchStages = switchStagesActive();
        if (switchStages) {
            saturationRamp_.step(switchRampStep_);
            distortionRamp_.step(switchRampStep_);
            warmthRamp_.step(switchRampStep_);
        }
        for (int c = 0; c < channelCount; ++c) {
            double y = colour_.run(c, gain * channels[c][k], reduction);
            if (switchStages) {
                y = y + (saturation_.run(c, y, shaperGain_, dcCoefficient_) - y) * saturationRamp_.value;
                y = y + (distortion_.run(c, y, shaperGain_, dcCoefficient_) - y) * distortionRamp_.value;
                y = y + (warmth_.run(c, y) - y) * warmthRamp_.value;
            }
            channels[c][k] = y / driveGains[k];
        }
    }
    return largestReduction;
}

double KrxtModel::estimateReductionDb(double levelDb) const {
    double reduction = krxt::kRatios[ratioIndex_].curve.lookup(levelDb + driveDb_);
    if (distortionRamp_.on) reduction -= krxt::kDistortion.gainDb;
    if (saturationRamp_.on) reduction -= krxt::kSaturation.gainDb;
    return reduction;
}

}  // namespace reference::models
