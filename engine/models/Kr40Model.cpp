#include "engine/models/Kr40Model.h"

#include <algorithm>
#include <cmath>

#include "engine/SubBlock.h"
#include "engine/dsp/KnobTable.h"
#include "engine/dsp/Level.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/Kr40Constants.h"

namespace engine::models {

void Kr40ColourStage::reset(double sampleRate) {
    rectifierCoefficient_ = dsp::firstOrderCoefficient(kr40::kRectifierHz, sampleRate);
    lowBandCoefficient_ = dsp::firstOrderCoefficient(kr40::kLowBandHz, sampleRate);
    dcCoefficient_ = dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate);
    eq_.designPeaking(kr40::kEqHz, kr40::kEqGainDb, kr40::kEqQ, sampleRate);
    clear();
}

void Kr40ColourStage::clear() {
    memory_ = Memory{};
    eq_.clear();
}

void Kr40ColourStage::run(double* const* samples, int channelCount, int frames, const double* gains) {
    // Memories and coefficients in locals, so that they stay in registers over the loop.
    Memory m = memory_;
    dsp::BiquadBank::PairState eq = eq_.pairState();
    const dsp::BiquadBank::Design eqDesign = eq_.design();
    const double rectifierCoefficient = rectifierCoefficient_;
    const double lowBandCoefficient = lowBandCoefficient_;
    const double dcCoefficient = dcCoefficient_;
    for (int k = 0; k < frames; ++k) {
        const dsp::ChannelPair x = dsp::loadFrame(samples, channelCount, k) * gains[k];
        const dsp::ChannelPair r = dsp::atLeastZero(m.rectifier.run(x, rectifierCoefficient));
        const dsp::ChannelPair l1 = m.lowBand1.run(x, lowBandCoefficient);
        const dsp::ChannelPair l2 = m.lowBand2.run(l1, lowBandCoefficient);
        const dsp::ChannelPair shaped = kr40::kOddAmount * l2 * dsp::absolute(l2) + kr40::kEvenAmount * r * r;
        const dsp::ChannelPair y = eqDesign.step(x + m.dcBlocker.run(shaped, dcCoefficient), eq.s1, eq.s2);
        dsp::storeFrame(samples, channelCount, k, y);
    }
    memory_ = m;
    eq_.setPairState(eq);
}

void Kr40ColourStage::toLanes(LeftColourLanes& lanes, int first) const {
    using L = LeftColourLanes;
    const dsp::BiquadBank::Design eq = eq_.design();
    const dsp::BiquadBank::PairState eqState = eq_.pairState();
    for (int channel = 0; channel < 2; ++channel) {
        const int lane = first + channel;
        const double coefficients[L::kCoefficients] = {rectifierCoefficient_,
                                                       lowBandCoefficient_,
                                                       dcCoefficient_,
                                                       1.0,
                                                       0.0,
                                                       kr40::kOddAmount,
                                                       0.0,
                                                       0.0,
                                                       0.0,
                                                       0.0,
                                                       kr40::kEvenAmount,
                                                       eq.b0,
                                                       eq.c1,
                                                       eq.c2,
                                                       eq.a1,
                                                       eq.a2};
        const Memory& m = memory_;
        const double memories[L::kMemories] = {
            m.rectifier.xPrev[channel], m.rectifier.y[channel], m.lowBand1.y[channel], m.lowBand2.y[channel],
            m.dcBlocker.xPrev[channel], m.dcBlocker.y[channel], eqState.s1[channel],   eqState.s2[channel]};
        lanes.setLane(lane, coefficients, memories);
    }
}

void Kr40ColourStage::fromLanes(const LeftColourLanes& lanes, int first) {
    using L = LeftColourLanes;
    const auto pair = [&](L::Memory row) { return lanes.memoryPair(row, first); };
    memory_.rectifier.xPrev = pair(L::kRectifierX);
    memory_.rectifier.y = pair(L::kRectifierY);
    memory_.lowBand1.y = pair(L::kLowBand1);
    memory_.lowBand2.y = pair(L::kLowBand2);
    memory_.dcBlocker.xPrev = pair(L::kDcX);
    memory_.dcBlocker.y = pair(L::kDcY);
    eq_.setPairState({pair(L::kEqS1), pair(L::kEqS2)});
}

double Kr40ColourStage::memorySize() const {
    const Memory& m = memory_;
    return dsp::memorySize(m.rectifier.xPrev, m.rectifier.y, m.lowBand1.y, m.lowBand2.y, m.dcBlocker.xPrev,
                           m.dcBlocker.y) +
           eq_.memorySize();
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
    clearMemories();
}

void Kr40Model::measure(double* const* channels, int channelCount, int frames, const double* driveGains,
                        double* targetsDb) {
    for (int c = 0; c < channelCount; ++c)
        for (int k = 0; k < frames; ++k)
            channels[c][k] *= driveGains[k];
    dsp::framePeaks(channels, channelCount, frames, targetsDb);
    dsp::curveTargets(kr40::kRatios[ratioIndex_].curve.reductionDb.data(), targetsDb, kr40::kOffsetDb, 0.0, targetsDb,
                      frames);
}

double Kr40Model::apply(double* const* channels, int channelCount, int frames, const double* driveGains,
                        const double* reductionsDb, const double* gains) {
    colour_.run(channels, channelCount, frames, gains);
    return finishApply(channels, channelCount, frames, driveGains, reductionsDb);
}

double Kr40Model::finishApply(double* const* channels, int channelCount, int frames, const double* driveGains,
                              const double* reductionsDb) {
    dsp::removeDrive(channels, channelCount, frames, driveGains);
    return dsp::largestReduction(reductionsDb, frames);
}

double Kr40Model::estimateReductionDb(double levelDb, double driveDb) const {
    return kr40::kRatios[ratioIndex_].curve.lookup(levelDb + driveDb + kr40::kOffsetDb);
}

}  // namespace engine::models
