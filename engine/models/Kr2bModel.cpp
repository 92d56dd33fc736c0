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
    memory_ = Memory{};
    eq_.clear();
}

void Kr2bColourStage::run(double* const* samples, int channelCount, const double* gains, const double* reductionsDb,
                          int frames) {
    Memory mem = memory_;
    dsp::BiquadBank::PairState eq = eq_.pairState();
    for (int k = 0; k < frames; ++k) {
        const dsp::ChannelPair x = dsp::loadFrame(samples, channelCount, k);
        const dsp::ChannelPair compressed = x * gains[k];
        const dsp::ChannelPair lb = mem.lowBand.run(compressed, lowBandCoefficient_);
        const dsp::ChannelPair hb = mem.highBand.run(compressed, highBandCoefficient_);
        const dsp::ChannelPair ib = mem.inputBand.run(x, inputBandCoefficient_);
        const dsp::ChannelPair m = hb * kr2b::kHighBandWeight + lb;
        const dsp::ChannelPair shaped = kr2b::kOddAmount * m * dsp::absolute(m) + kr2b::kEvenAmount * (m * m) +
                                        kr2b::kModulationAmount * dsp::absolute(ib) * reductionsDb[k] * compressed;
        const dsp::ChannelPair y = eq_.step(compressed + mem.dcBlocker.run(shaped, dcCoefficient_), eq.s1, eq.s2);
        dsp::storeFrame(samples, channelCount, k, y);
    }
    memory_ = mem;
    eq_.setPairState(eq);
}

bool Kr2bColourStage::hasFiniteState() const {
    const Memory& m = memory_;
    const dsp::ChannelPair sum =
        m.lowBand.y + m.inputBand.y + m.highBand.xPrev + m.highBand.y + m.dcBlocker.xPrev + m.dcBlocker.y;
    return std::isfinite(sum[0] + sum[1]) && eq_.hasFiniteState();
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
    double* sidechainOut[kEngineChannels] = {sidechain[0], sidechain[1]};
    sidechain_.run(channels, sidechainOut, channelCount, frames);
    dsp::framePeaks(sidechainChannels, channelCount, frames, targetsDb);
    dsp::curveTargets(mode_->curve.reductionDb.data(), targetsDb, kr2b::kOffsetDb, peakReductionDb_, targetsDb, frames);
}

double Kr2bModel::apply(double* const* channels, int channelCount, int frames, const double* reductionsDb) {
    double gains[kSubBlockFrames];
    dsp::reductionGains(reductionsDb, gains, frames);
    colour_.run(channels, channelCount, gains, reductionsDb, frames);
    return dsp::largestReduction(reductionsDb, frames);
}

double Kr2bModel::estimateReductionDb(double levelDb) const {
    return mode_->curve.lookup(levelDb + kr2b::kOffsetDb + peakReductionDb_);
}

} // namespace engine::models
