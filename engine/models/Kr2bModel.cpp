#include "engine/models/Kr2bModel.h"

#include <algorithm>
#include <cmath>

#include "engine/SubBlock.h"
#include "engine/dsp/KnobTable.h"
#include "engine/dsp/Level.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/Kr2bConstants.h"

namespace engine::models {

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

void Kr2bColourStage::run(int channel, const double* x, double* a, const double* reductionsDb, int frames) {
    ChannelMemory mem = memory_[channel];
    for (int k = 0; k < frames; ++k) {
        const double lb = mem.lowBand.run(a[k], lowBandCoefficient_);
        const double hb = mem.highBand.run(a[k], highBandCoefficient_);
        const double ib = mem.inputBand.run(x[k], inputBandCoefficient_);
        const double m = hb * kr2b::kHighBandWeight + lb;
        const double shaped = kr2b::kOddAmount * m * std::abs(m) + kr2b::kEvenAmount * (m * m) +
                              kr2b::kModulationAmount * std::abs(ib) * reductionsDb[k] * a[k];
        a[k] = a[k] + mem.dcBlocker.run(shaped, dcCoefficient_);
    }
    memory_[channel] = mem;
    eq_.run(channel, a, a, frames);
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
    double reductions[kSubBlockFrames];
    measure(channels, channelCount, frames, reductions);
    detector_.run(reductions, reductions, frames);
    return apply(channels, channelCount, frames, reductions);
}

void Kr2bModel::measure(const double* const* channels, int channelCount, int frames, double* targetsDb) {
    double sidechain[kEngineChannels][kSubBlockFrames];
    const double* sidechainChannels[kEngineChannels] = {sidechain[0], sidechain[1]};
    for (int c = 0; c < channelCount; ++c) sidechain_.run(c, channels[c], sidechain[c], frames);
    dsp::framePeaks(sidechainChannels, channelCount, frames, targetsDb);
    dsp::peakLevelsDb(targetsDb, targetsDb, frames);
    for (int k = 0; k < frames; ++k)
        targetsDb[k] = mode_->curve.lookup(targetsDb[k] + kr2b::kOffsetDb + peakReductionDb_);
}

double Kr2bModel::apply(double* const* channels, int channelCount, int frames, const double* reductionsDb) {
    double gains[kSubBlockFrames];
    dsp::reductionGains(reductionsDb, gains, frames);
    for (int c = 0; c < channelCount; ++c) {
        double compressed[kSubBlockFrames];
        for (int k = 0; k < frames; ++k) compressed[k] = channels[c][k] * gains[k];
        colour_.run(c, channels[c], compressed, reductionsDb, frames);
        std::copy_n(compressed, frames, channels[c]);
    }
    return dsp::largestReduction(reductionsDb, frames);
}

double Kr2bModel::estimateReductionDb(double levelDb) const {
    return mode_->curve.lookup(levelDb + kr2b::kOffsetDb + peakReductionDb_);
}

} // namespace engine::models
