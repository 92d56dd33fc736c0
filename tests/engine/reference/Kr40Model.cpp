#include "tests/engine/reference/Kr40Model.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/KnobTable.h"
#include "engine/models/Kr40Constants.h"
#include "tests/engine/reference/Level.h"

namespace reference::models {

void Kr40ColourStage::reset(double sampleRate) {
    rectifierCoefficient_ = dsp::firstOrderCoefficient(kr40::kRectifierHz, sampleRate);
    lowBandCoefficient_ = dsp::firstOrderCoefficient(kr40::kLowBandHz, sampleRate);
    dcCoefficient_ = dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate);
    eq_.designPeaking(kr40::kEqHz, kr40::kEqGainDb, kr40::kEqQ, sampleRate);
    clear();
}

void Kr40ColourStage::clear() {
    memory_.fill(ChannelMemory{});
    eq_.clear();
}

double Kr40ColourStage::run(int channel, double x) {
    ChannelMemory& m = memory_[channel];
    const double r = std::max(0.0, m.rectifier.run(x, rectifierCoefficient_));
    const double l1 = m.lowBand1.run(x, lowBandCoefficient_);
    const double l2 = m.lowBand2.run(l1, lowBandCoefficient_);
    const double shaped = kr40::kOddAmount * l2 * std::abs(l2) + kr40::kEvenAmount * r * r;
    const double d = m.dcBlocker.run(shaped, dcCoefficient_);
    return eq_.run(channel, x + d);
}

bool Kr40ColourStage::hasFiniteState() const {
    double sum = 0.0;
    for (const ChannelMemory& m : memory_)
        sum += m.rectifier.xPrev + m.rectifier.y + m.lowBand1.y + m.lowBand2.y + m.dcBlocker.xPrev + m.dcBlocker.y;
    return std::isfinite(sum) && eq_.hasFiniteState();
}

void Kr40Model::setRatio(int ratioIndex) {
    ratioIndex_ = std::clamp(ratioIndex, 0, static_cast<int>(kr40::kRatios.size()) - 1);
    updateDetectorSettings();
}

void Kr40Model::setAttack(double attack) {
    attack_ = attack;
    updateDetectorSettings();
}

void Kr40Model::setRelease(double release) {
    release_ = release;
    updateDetectorSettings();
}

void Kr40Model::updateDetectorSettings() {
    const kr40::RatioBlock& block = kr40::kRatios[ratioIndex_];
    dsp::DetectorSettings s;
    s.attack1Ms = dsp::interpolateGeometric(block.attack1Ms, attack_);
    s.attack2Ms = dsp::interpolateGeometric(block.attack2Ms, attack_);
    s.blend = dsp::interpolateLinear(block.blend, attack_);
    s.knee1Db = s.knee2Db = dsp::interpolateGeometric(block.kneeDb, release_);
    s.release1Ms = dsp::interpolateGeometric(block.release1Ms, release_);
    s.release2Ms = dsp::interpolateGeometric(block.release2Ms, release_);
    s.slowDepth = block.slowDepth;
    s.slowMs = block.slowMs;
    detector_.configure(s);
}

void Kr40Model::reset(double sampleRate) {
    detector_.setSampleRate(sampleRate);
    updateDetectorSettings();
    detector_.clear();
    colour_.reset(sampleRate);
}

void Kr40Model::clearState() {
    detector_.clear();
    colour_.clear();
}

double Kr40Model::process(double* const* channels, int channelCount, int frames, const double* driveGains) {
    const dsp::StaticCurve& curve = kr40::kRatios[ratioIndex_].curve;
    double largestReduction = 0.0;
    for (int k = 0; k < frames; ++k) {
        double peak = 0.0;
        for (int c = 0; c < channelCount; ++c) {
            channels[c][k] *= driveGains[k];
            peak = std::max(peak, std::abs(channels[c][k]));
        }
        const double reduction = detector_.step(curve.lookup(dsp::peakLevelDb(peak) + kr40::kOffsetDb));
        largestReduction = std::max(largestReduction, reduction);
        const double gain = dsp::reductionGain(reduction);
        for (int c = 0; c < channelCount; ++c)
            channels[c][k] = colour_.run(c, channels[c][k] * gain) / driveGains[k];
    }
    return largestReduction;
}

double Kr40Model::estimateReductionDb(double levelDb, double driveDb) const {
    return kr40::kRatios[ratioIndex_].curve.lookup(levelDb + driveDb + kr40::kOffsetDb);
}

}  // namespace reference::models
