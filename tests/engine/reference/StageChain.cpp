#include "tests/engine/reference/StageChain.h"

#include <algorithm>

#include "engine/models/Kr2bConstants.h"
#include "tests/engine/reference/Level.h"

namespace reference {
namespace {

// A model whose state has turned non-finite would output NaN for the rest of the session; it
// starts again from rest instead.
template <typename Model>
void clearIfNotFinite(Model& model) {
    if (!model.hasFiniteState()) model.clearState();
}

}  // namespace

StageChain::StageChain() : kr2bComp_(models::kr2b::kComp), kr2bLimit_(models::kr2b::kLimit) {}

void StageChain::reset(double sampleRate) {
    kr40_.reset(sampleRate);
    kr2bComp_.reset(sampleRate);
    kr2bLimit_.reset(sampleRate);
    krxt_.reset(sampleRate);
}

void StageChain::clearState() {
    kr40_.clearState();
    kr2bComp_.clearState();
    kr2bLimit_.clearState();
    krxt_.clearState();
}

void StageChain::applyParameters(const EngineParams& p, const EngineParams* q, double rampStep) {
    if (!q || p.ratioIndex != q->ratioIndex) kr40_.setRatio(p.ratioIndex);
    if (!q || p.attack != q->attack) kr40_.setAttack(dsp::clampSetting(p.attack, 1.0, 7.0));
    if (!q || p.release != q->release) kr40_.setRelease(dsp::clampSetting(p.release, 1.0, 7.0));

    if (!q || p.peakReduction != q->peakReduction) {
        const double peakReduction = dsp::clampSetting(p.peakReduction, 0.0, 10.0);
        kr2bComp_.setPeakReduction(peakReduction);
        kr2bLimit_.setPeakReduction(peakReduction);
    }

    if (!q || p.xtRatioIndex != q->xtRatioIndex) krxt_.setRatio(p.xtRatioIndex);
    if (!q || p.xtAttack != q->xtAttack) krxt_.setAttack(dsp::clampSetting(p.xtAttack, 0.0, 10.0));
    if (!q || p.xtRelease != q->xtRelease) krxt_.setRelease(dsp::clampSetting(p.xtRelease, 0.0, 10.0));
    if (!q || p.xtDrive != q->xtDrive) krxt_.setDrive(dsp::clampSetting(p.xtDrive, 0.0, 10.0));
    krxt_.setSwitches(p.xtDistortion, p.xtSaturation, p.xtWarmth);

    const auto aim = [rampStep](LinearRamp& ramp, bool on) {
        ramp.target = on ? 1.0 : 0.0;
        ramp.step = rampStep;
    };
    aim(leftEnable_, p.leftEnabled);
    aim(leftModel_, p.leftModelXt);
    aim(kr2bEnable_, p.kr2bEnabled);
    aim(kr2bMode_, p.kr2bLimit);
}

void StageChain::snapRamps() {
    leftEnable_.snap();
    kr2bEnable_.snap();
    leftModel_.snap();
    kr2bMode_.snap();
    krxt_.snapSwitches();
}

void StageChain::copyFrom(const StageChain& other) {
    kr40_ = other.kr40_;
    krxt_ = other.krxt_;
    kr2bComp_ = other.kr2bComp_;
    kr2bLimit_ = other.kr2bLimit_;
    leftEnable_ = other.leftEnable_;
    kr2bEnable_ = other.kr2bEnable_;
    leftModel_ = other.leftModel_;
    kr2bMode_ = other.kr2bMode_;
}

StageReductions StageChain::runLeftFirst(SubBlockBuffer& x, int channels, int frames, DriveGains drive) {
    StageReductions r;
    r.left = runLeftStage(x, channels, frames, drive);
    r.kr2b = runKr2bStage(x, channels, frames);
    return r;
}

StageReductions StageChain::runKr2bFirst(SubBlockBuffer& x, int channels, int frames, DriveGains drive) {
    StageReductions r;
    r.kr2b = runKr2bStage(x, channels, frames);
    r.left = runLeftStage(x, channels, frames, drive);
    return r;
}

double StageChain::runLeftStage(SubBlockBuffer& x, int channels, int frames, DriveGains drive) {
    stageInput_.copyFrom(x);
    alternative_.copyFrom(x);
    const double gr40 = kr40_.process(x.channels(), channels, frames, drive.kr40);
    const double grXt = krxt_.process(alternative_.channels(), channels, frames, drive.krxt);
    clearIfNotFinite(kr40_);
    clearIfNotFinite(krxt_);
    const double m = modelCrossfade(leftModel_, x, channels, frames);
    const double e = enableCrossfade(leftEnable_, x, channels, frames);
    return e * (gr40 + (grXt - gr40) * m);
}

double StageChain::runKr2bStage(SubBlockBuffer& x, int channels, int frames) {
    stageInput_.copyFrom(x);
    alternative_.copyFrom(x);
    const double grComp = kr2bComp_.process(x.channels(), channels, frames);
    const double grLimit = kr2bLimit_.process(alternative_.channels(), channels, frames);
    clearIfNotFinite(kr2bComp_);
    clearIfNotFinite(kr2bLimit_);
    const double m = modelCrossfade(kr2bMode_, x, channels, frames);
    const double e = enableCrossfade(kr2bEnable_, x, channels, frames);
    return e * (grComp + (grLimit - grComp) * m);
}

// Settled on the first model, the alternative is not mixed in at all; settled on the second,
// the formula still runs so that the result is the same as at the end of the fade.
double StageChain::modelCrossfade(LinearRamp& ramp, SubBlockBuffer& x, int channels, int frames) {
    if (ramp.settled() && ramp.current != 1.0) return ramp.current;
    for (int k = 0; k < frames; ++k) {
        ramp.advance();
        for (int c = 0; c < channels; ++c)
            x[c][k] += (alternative_[c][k] - x[c][k]) * ramp.current;
    }
    return ramp.current;
}

double StageChain::enableCrossfade(LinearRamp& ramp, SubBlockBuffer& x, int channels, int frames) {
    if (ramp.current == 1.0 && ramp.target == 1.0) return 1.0;
    double largest = 0.0;
    for (int k = 0; k < frames; ++k) {
        ramp.advance();
        largest = std::max(largest, ramp.current);
        for (int c = 0; c < channels; ++c)
            x[c][k] = stageInput_[c][k] + (x[c][k] - stageInput_[c][k]) * ramp.current;
    }
    return largest;
}

double StageChain::estimateLeftReductionDb(const EngineParams& p, double levelDb) const {
    if (!p.leftEnabled) return 0.0;
    return p.leftModelXt ? krxt_.estimateReductionDb(levelDb) : kr40_.estimateReductionDb(levelDb, p.driveDb);
}

double StageChain::estimateKr2bReductionDb(const EngineParams& p, double levelDb) const {
    if (!p.kr2bEnabled) return 0.0;
    return p.kr2bLimit ? kr2bLimit_.estimateReductionDb(levelDb) : kr2bComp_.estimateReductionDb(levelDb);
}

}  // namespace reference
