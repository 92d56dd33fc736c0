#include "tests/engine/reference/Kr2bModel.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/KnobTable.h"
#include "engine/models/Kr2bConstants.h"
#include "tests/engine/reference/Level.h"

namespace reference::models {

void Kr2bColourStage::reset(double sampleRate) {
    lowBandCoefficient_ = dsp::firstOrderCoefficient(kr2b::kLowBandHz, sampleRate);
    highBandCoefficient_ = dsp::firstOrderCoefficient(kr2b::kHighBandHz, sampleRate);
    inputBandCoefficient_ = dsp::firstOrderCoefficient(kr2b::kInputBandHz, sampleRate);
    dcCoefficient_ = dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate);
    eq_.designPeaking(kr2b::kEqHz, kr2b::kEqGainDb, kr2b::kEqQ, sampleRate);
    clear();
}

void Kr2bColourStage::clear() {
    memory_.fill(ChannelMemory{});
    eq_.clear();
}

double Kr2bColourStage::run(int channel, double x, double a, double reductionDb) {
    ChannelMemory& mem = memory_[channel];
    const double lb = mem.lowBand.run(a, lowBandCoefficient_);
    const double hb = mem.highBand.run(a, highBandCoefficient_);
    const double ib = mem.inputBand.run(x, inputBandCoefficient_);
    const double m = hb * kr2b::kHighBandWeight + lb;
    const double shaped = kr2b::kOddAmount * m * std::abs(m) + kr2b::kEvenAmount * (m * m) +
                          kr2b::kModulationAmount * std::abs(ib) * reductionDb * a;
    const double d = mem.dcBlocker.run(shaped, dcCoefficient_);
    return eq_.run(channel, a + d);
}

bool Kr2bColourStage::hasFiniteState() const {
    double sum = 0.0;
    for (const ChannelMemory& m : memory_)
        sum += m.lowBand.y + m.inputBand.y + m.highBand.xPrev + m.highBand.y + m.dcBlocker.xPrev + m.dcBlocker.y;
    return std::isfinite(sum) && eq_.hasFiniteState();
}

Kr2bModel::Kr2bModel(const kr2b::ModeConstants& mode)
    : mode_(&mode), peakReductionDb_(dsp::interpolateLinear(kr2b::kPeakReductionDb, peakReduction_)) {
    detector_.configure(mode_->detector);
}

void Kr2bModel::setPeakReduction(double peakReduction) {
    peakReduction_ = peakReduction;
    peakReductionDb_ = dsp::interpolateLinear(kr2b::kPeakReductionDb, peakReduction);
    detector_.configure(mode_->detector);
}

void Kr2bModel::reset(double sampleRate) {
    sidechain_.designHighShelf(kr2b::kSidechainShelfHz, kr2b::kSidechainShelfDb, kr2b::kSidechainShelfQ, sampleRate);
    detector_.setSampleRate(sampleRate);
    colour_.reset(sampleRate);
    setPeakReduction(peakReduction_);
    clearState();
}

void Kr2bModel::clearState() {
    detector_.clear();
    colour_.clear();
    sidechain_.clear();
}

bool Kr2bModel::hasFiniteState() const {
    return detector_.hasFiniteState() && colour_.hasFiniteState() && sidechain_.hasFiniteState();
}

double Kr2bModel::process(double* const* channels, int channelCount, int frames) {
    double largestReduction = 0.0;
    for (int k = 0; k < frames; ++k) {
        double peak = 0.0;
        for (int c = 0; c < channelCount; ++c)
            peak = std::max(peak, std::abs(sidechain_.run(c, channels[c][k])));
        const double target = mode_->curve.lookup(dsp::peakLevelDb(peak) + kr2b::kOffsetDb + peakReductionDb_);
        const double reduction = detector_.step(target);
        largestReduction = std::max(largestReduction, reduction);
        const double gain = dsp::reductionGain(reduction);
        for (int c = 0; c < channelCount; ++c) {
            const double x = channels[c][k];
            channels[c][k] = colour_.run(c, x, x * gain, reduction);
        }
    }
    return largestReduction;
}

double Kr2bModel::estimateReductionDb(double levelDb) const {
    return mode_->curve.lookup(levelDb + kr2b::kOffsetDb + peakReductionDb_);
}

}  // namespace reference::models
