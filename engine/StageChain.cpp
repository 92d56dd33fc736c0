#include "engine/StageChain.h"

#include <algorithm>
#include <limits>

#include "engine/dsp/Level.h"
#include "engine/models/Kr2bConstants.h"

namespace engine {
namespace {

// A model whose state has turned non-finite would output NaN for the rest of the session; it
// starts again from rest instead. Returns the size of its memories (0 after a clearing).
template <typename Model>
double keepFinite(Model& model) {
    const double size = model.memorySize();
    if (size <= std::numeric_limits<double>::max() && model.detector().hasFiniteState()) return size;
    model.clearState();
    return 0.0;
}

// Filter and colour memories whose magnitudes add up to less than this, with a silent input,
// cannot be heard or measured any more: -300 dB of full scale, which even the largest gains of
// the chain after them leave more than 150 dB below anything a 24-bit output can show.
constexpr double kInaudibleMemory = 1e-15;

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
    memorySizes_ = {};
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
    memorySizes_ = other.memorySizes_;
}

void runStagePasses(StagePass* passes, int count, int channels) {
    // The sidechain filters of all stages run in one loop, so that their recursions overlap.
    dsp::BiquadBank::Job filters[2 * kMaxStagePasses];
    int filterCount = 0;
    for (int i = 0; i < count; ++i)
        passes[i].chain->startMeasure(passes[i], channels, filters, filterCount);
    for (int i = 0; i < filterCount; i += dsp::BiquadBank::kMostJobs)
        dsp::BiquadBank::runAll(filters + i, std::min(dsp::BiquadBank::kMostJobs, filterCount - i), channels);
    for (int i = 0; i < count; ++i)
        passes[i].chain->finishMeasure(passes[i], channels);

    // All detectors step together over the frames every pass has; a longer pass (the last
    // sub-block of a host block can be shorter than the one before) finishes on its own. The
    // linear gains follow in whole-vector passes, outside the recursion.
    dsp::DetectorCore* detectors[dsp::kMaxLockstepDetectors] = {};
    const double* targets[dsp::kMaxLockstepDetectors] = {};
    double* reductions[dsp::kMaxLockstepDetectors] = {};
    int shortest = kSubBlockFrames;
    for (int i = 0; i < count; ++i)
        shortest = std::min(shortest, passes[i].frames);
    int detectorCount = 0;
    for (int i = 0; i < count; ++i) {
        StageChain::StageScratch& s = passes[i].chain->scratch(passes[i].stage);
        for (int model = 0; model < 2; ++model) {
            detectors[detectorCount] = &passes[i].chain->detector(passes[i].stage, model).core();
            targets[detectorCount] = s.targetsDb[model];
            reductions[detectorCount] = s.reductionsDb[model];
            ++detectorCount;
        }
    }
    dsp::runDetectors(detectors, targets, reductions, detectorCount, shortest);
    for (int i = 0; i < count; ++i) {
        const int rest = passes[i].frames - shortest;
        if (rest > 0) {
            const double* restTargets[2] = {targets[2 * i] + shortest, targets[2 * i + 1] + shortest};
            double* restReductions[2] = {reductions[2 * i] + shortest, reductions[2 * i + 1] + shortest};
            dsp::runDetectors(detectors + 2 * i, restTargets, restReductions, 2, rest);
        }
        StageChain::StageScratch& s = passes[i].chain->scratch(passes[i].stage);
        for (int model = 0; model < 2; ++model)
            dsp::reductionGains(s.reductionsDb[model], s.gains[model], passes[i].frames);
    }

    for (int i = 0; i < count; ++i)
        passes[i].reductionDb = passes[i].chain->apply(passes[i], channels);
}

dsp::ReductionDetector& StageChain::detector(Stage stage, int model) {
    if (stage == Stage::Left) return model == 0 ? kr40_.detector() : krxt_.detector();
    return model == 0 ? kr2bComp_.detector() : kr2bLimit_.detector();
}

// The two candidate models of a stage measure their own copies of the stage input, or of the key.
void StageChain::startMeasure(const StagePass& pass, int channels, dsp::BiquadBank::Job* filters, int& filterCount) {
    StageScratch& s = scratch(pass.stage);
    SubBlockBuffer& x = *pass.samples;
    // The stage's own input is kept only for its bypass fade.
    if (!enableRamp(pass.stage).settledAt(1.0)) s.input.copyFrom(x);
    s.alternative.copyFrom(x);
    SubBlockBuffer* keyed = keyedInput(pass, s, channels);
    if (pass.stage == Stage::Left) {
        SubBlockBuffer* krxtMeasured = &s.alternative;
        if (keyed) {
            // The models still drive the stage's signal, which they take the drive off again.
            s.keyedAlternative.copyFrom(*keyed);
            krxtMeasured = &s.keyedAlternative;
            dsp::applyDrive(x.channels(), channels, pass.frames, pass.drive.kr40);
            dsp::applyDrive(s.alternative.channels(), channels, pass.frames, pass.drive.krxt);
        }
        kr40_.measure((keyed ? *keyed : x).channels(), channels, pass.frames, pass.drive.kr40, s.targetsDb[0]);
        dsp::applyDrive(krxtMeasured->channels(), channels, pass.frames, pass.drive.krxt);
        s.sidechainFilters = 1;
        filters[filterCount++] = {&krxt_.sidechainFilter(), krxtMeasured->channels(), s.sidechains[0].channels(),
                                  pass.frames};
        return;
    }
    Kr2bPair modes{this, x, s};
    dsp::BiquadBank* modeFilters[2] = {};
    s.sidechainFilters = models::Kr2bModel::sidechainFilters(modes.models, modeFilters);
    SubBlockBuffer& measured = keyed ? *keyed : x;
    for (int i = 0; i < s.sidechainFilters; ++i)
        filters[filterCount++] = {modeFilters[i], measured.channels(), s.sidechains[i].channels(), pass.frames};
}

// What the stage's detectors hear when the key takes part: the key, without the input gain, or
// while "Key" fades, the stage input turning into it. Null when they hear the stage input.
SubBlockBuffer* StageChain::keyedInput(const StagePass& pass, StageScratch& s, int channels) {
    if (!pass.key.samples) return nullptr;
    s.keyed.copyFrom(*pass.key.samples);
    if (pass.key.shares) {
        const SubBlockBuffer& x = *pass.samples;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < pass.frames; ++k)
                s.keyed[c][k] = x.samples[c][k] + (s.keyed[c][k] - x.samples[c][k]) * pass.key.shares[k];
    }
    return &s.keyed;
}

void StageChain::finishMeasure(const StagePass& pass, int channels) {
    StageScratch& s = scratch(pass.stage);
    if (pass.stage == Stage::Left) {
        krxt_.targetsFromSidechain(s.sidechains[0].channels(), channels, pass.frames, s.targetsDb[1]);
        return;
    }
    Kr2bPair modes{this, *pass.samples, s};
    const double* const* modeSidechains[2] = {s.sidechains[0].channels(), s.sidechains[1].channels()};
    models::Kr2bModel::targetsFromSidechains(modes.models, s.sidechainFilters, modeSidechains, channels, pass.frames,
                                             modes.targets);
}

double StageChain::apply(const StagePass& pass, int channels) {
    StageScratch& s = scratch(pass.stage);
    SubBlockBuffer& x = *pass.samples;
    const int frames = pass.frames;
    if (pass.stage == Stage::Left) {
        colourLeftModels(x, s, channels, frames);
        const double gr40 = kr40_.finishApply(x.channels(), channels, frames, pass.drive.kr40, s.reductionsDb[0]);
        const double grXt =
            krxt_.finishApply(s.alternative.channels(), channels, frames, pass.drive.krxt, s.reductionsDb[1]);
        memorySizes_[0] = keepFinite(kr40_) + keepFinite(krxt_);
        const double m = modelCrossfade(leftModel_, x, s.alternative, channels, frames);
        const double e = enableCrossfade(leftEnable_, x, s.input, channels, frames);
        return stageReduction(e, m, gr40, grXt);
    }
    Kr2bPair modes{this, x, s};
    const auto [grComp, grLimit] =
        models::Kr2bModel::applyBoth(modes.models, modes.channels, channels, frames, modes.reductions, modes.gains);
    memorySizes_[1] = keepFinite(kr2bComp_) + keepFinite(kr2bLimit_);
    const double m = modelCrossfade(kr2bMode_, x, s.alternative, channels, frames);
    const double e = enableCrossfade(kr2bEnable_, x, s.input, channels, frames);
    return stageReduction(e, m, grComp, grLimit);
}

// The two left models colour their own copies of the stage input side by side, as the lanes of one
// vector.
void StageChain::colourLeftModels(SubBlockBuffer& x, StageScratch& s, int channels, int frames) {
    double unused[kSubBlockFrames];
    const models::ColourLaneIo io =
        models::colourLanesOf(x.channels(), s.alternative.channels(), channels, {s.gains[0], s.gains[1]},
                              {s.reductionsDb[0], s.reductionsDb[1]}, unused);
    models::runLeftColourLanes(kr40_.colour(), krxt_.colour(), io, frames);
}

// Settled on the first model, the alternative is not mixed in at all; settled on the second,
// the formula still runs so that the result is the same as at the end of the fade.
double StageChain::modelCrossfade(LinearRamp& ramp, SubBlockBuffer& x, const SubBlockBuffer& alternative, int channels,
                                  int frames) {
    if (ramp.settled() && ramp.current != 1.0) return ramp.current;
    for (int k = 0; k < frames; ++k) {
        ramp.advance();
        for (int c = 0; c < channels; ++c)
            x[c][k] += (alternative.samples[c][k] - x[c][k]) * ramp.current;
    }
    return ramp.current;
}

double StageChain::enableCrossfade(LinearRamp& ramp, SubBlockBuffer& x, const SubBlockBuffer& input, int channels,
                                   int frames) {
    if (ramp.settledAt(1.0)) return 1.0;
    double largest = 0.0;
    for (int k = 0; k < frames; ++k) {
        ramp.advance();
        largest = std::max(largest, ramp.current);
        for (int c = 0; c < channels; ++c)
            x[c][k] = input.samples[c][k] + (x[c][k] - input.samples[c][k]) * ramp.current;
    }
    return largest;
}

bool StageChain::settled() const {
    return leftEnable_.settled() && kr2bEnable_.settled() && leftModel_.settled() && kr2bMode_.settled() &&
           krxt_.switchesSettled();
}

bool StageChain::settleIntoRest() {
    if (!(memorySizes_[0] + memorySizes_[1] < kInaudibleMemory)) return false;
    kr40_.clearMemories();
    krxt_.clearMemories();
    kr2bComp_.clearMemories();
    kr2bLimit_.clearMemories();
    memorySizes_ = {};
    return true;
}

// With every memory clear, a silent stage outputs zeros whatever its gain: only the detectors
// move, towards the 0 that every curve gives a silent input, and they report as a run would.
StageReductions StageChain::runAtRest(int frames) {
    dsp::ReductionDetector* detectors[4] = {&kr40_.detector(), &krxt_.detector(), &kr2bComp_.detector(),
                                            &kr2bLimit_.detector()};
    if (std::all_of(std::begin(detectors), std::end(detectors), [](auto* d) { return d->envelopesAtRest(); })) {
        for (dsp::ReductionDetector* detector : detectors)
            detector->fadeSlowAverage(frames);
        return {};
    }
    static constexpr double kSilentTargets[kSubBlockFrames] = {};
    double reductionsDb[4][kSubBlockFrames];
    dsp::DetectorCore* cores[4];
    const double* targets[4];
    double* reductions[4];
    for (int i = 0; i < 4; ++i) {
        cores[i] = &detectors[i]->core();
        targets[i] = kSilentTargets;
        reductions[i] = reductionsDb[i];
    }
    dsp::runDetectors(cores, targets, reductions, 4, frames);
    const auto largest = [&](int i) { return dsp::largestReduction(reductionsDb[i], frames); };
    // Settled, each crossfade stands at its ramp's value.
    return {stageReduction(leftEnable_.current, leftModel_.current, largest(0), largest(1)),
            stageReduction(kr2bEnable_.current, kr2bMode_.current, largest(2), largest(3))};
}

double StageChain::estimateLeftReductionDb(const EngineParams& p, double levelDb) const {
    if (!p.leftEnabled) return 0.0;
    return p.leftModelXt ? krxt_.estimateReductionDb(levelDb) : kr40_.estimateReductionDb(levelDb, p.driveDb);
}

double StageChain::estimateKr2bReductionDb(const EngineParams& p, double levelDb) const {
    if (!p.kr2bEnabled) return 0.0;
    return p.kr2bLimit ? kr2bLimit_.estimateReductionDb(levelDb) : kr2bComp_.estimateReductionDb(levelDb);
}

}  // namespace engine
