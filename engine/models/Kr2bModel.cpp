#include "engine/models/Kr2bModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    const Job job{this, samples, gains, reductionsDb};
    runTogether<1>(&job, channelCount, frames);
}

Kr2bColourCoefficients Kr2bColourStage::coefficients() const {
    return {lowBandCoefficient_, highBandCoefficient_, inputBandCoefficient_, dcCoefficient_, eq_.design()};
}

void Kr2bColourStage::runBoth(const Job& first, const Job& second, int channelCount, int frames) {
    const Job jobs[2] = {first, second};
    const Kr2bColourCoefficients c = first.stage->coefficients();
    const Kr2bColourCoefficients other = second.stage->coefficients();
    // The stages of one engine always share their design (one rate, one set of constants). The
    // lanes need the same bits (== would call -0 and +0 the same); doubles only, no padding.
    if (std::memcmp(&c, &other, sizeof c) != 0) {  // NOLINT(bugprone-suspicious-memory-comparison)
        runTogether<2>(jobs, channelCount, frames);
        return;
    }

    using Row = Kr2bColourLaneState::Row;
    Kr2bColourLaneState state;
    const auto lanes = [&](Row row, auto&& pairOf) {
        for (int i = 0; i < 2; ++i) {
            const dsp::ChannelPair pair = pairOf(*jobs[i].stage);
            state.rows[row][2 * i] = pair[0];
            state.rows[row][2 * i + 1] = pair[1];
        }
    };
    lanes(Row::kLowBand, [](const Kr2bColourStage& s) { return s.memory_.lowBand.y; });
    lanes(Row::kInputBand, [](const Kr2bColourStage& s) { return s.memory_.inputBand.y; });
    lanes(Row::kHighBandX, [](const Kr2bColourStage& s) { return s.memory_.highBand.xPrev; });
    lanes(Row::kHighBandY, [](const Kr2bColourStage& s) { return s.memory_.highBand.y; });
    lanes(Row::kDcX, [](const Kr2bColourStage& s) { return s.memory_.dcBlocker.xPrev; });
    lanes(Row::kDcY, [](const Kr2bColourStage& s) { return s.memory_.dcBlocker.y; });
    lanes(Row::kEqS1, [](const Kr2bColourStage& s) { return s.eq_.pairState().s1; });
    lanes(Row::kEqS2, [](const Kr2bColourStage& s) { return s.eq_.pairState().s2; });

    double unused[kSubBlockFrames];
    const ColourLaneIo io =
        colourLanesOf(jobs[0].samples, jobs[1].samples, channelCount, {jobs[0].gains, jobs[1].gains},
                      {jobs[0].reductionsDb, jobs[1].reductionsDb}, unused);
    runKr2bColourLanes(c, state, io, frames);

    const auto pairAt = [&](Row row, int i) {
        return dsp::ChannelPair{state.rows[row][2 * i], state.rows[row][2 * i + 1]};
    };
    for (int i = 0; i < 2; ++i) {
        Memory& m = jobs[i].stage->memory_;
        m.lowBand.y = pairAt(Row::kLowBand, i);
        m.inputBand.y = pairAt(Row::kInputBand, i);
        m.highBand.xPrev = pairAt(Row::kHighBandX, i);
        m.highBand.y = pairAt(Row::kHighBandY, i);
        m.dcBlocker.xPrev = pairAt(Row::kDcX, i);
        m.dcBlocker.y = pairAt(Row::kDcY, i);
        jobs[i].stage->eq_.setPairState({pairAt(Row::kEqS1, i), pairAt(Row::kEqS2, i)});
    }
}

template <int Count>
void Kr2bColourStage::runTogether(const Job* jobs, int channelCount, int frames) {
    Memory mem[Count];
    dsp::BiquadBank::PairState eq[Count];
    for (int i = 0; i < Count; ++i) {
        mem[i] = jobs[i].stage->memory_;
        eq[i] = jobs[i].stage->eq_.pairState();
    }
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < Count; ++i) {
            const Kr2bColourStage& st = *jobs[i].stage;
            Memory& m = mem[i];
            const dsp::ChannelPair x = dsp::loadFrame(jobs[i].samples, channelCount, k);
            const dsp::ChannelPair compressed = x * jobs[i].gains[k];
            const dsp::ChannelPair lb = m.lowBand.run(compressed, st.lowBandCoefficient_);
            const dsp::ChannelPair hb = m.highBand.run(compressed, st.highBandCoefficient_);
            const dsp::ChannelPair ib = m.inputBand.run(x, st.inputBandCoefficient_);
            const dsp::ChannelPair mix = hb * kr2b::kHighBandWeight + lb;
            const dsp::ChannelPair shaped =
                kr2b::kOddAmount * mix * dsp::absolute(mix) + kr2b::kEvenAmount * (mix * mix) +
                kr2b::kModulationAmount * dsp::absolute(ib) * jobs[i].reductionsDb[k] * compressed;
            const dsp::ChannelPair y =
                st.eq_.design().step(compressed + m.dcBlocker.run(shaped, st.dcCoefficient_), eq[i].s1, eq[i].s2);
            dsp::storeFrame(jobs[i].samples, channelCount, k, y);
        }
    }
    for (int i = 0; i < Count; ++i) {
        jobs[i].stage->memory_ = mem[i];
        jobs[i].stage->eq_.setPairState(eq[i]);
    }
}

double Kr2bColourStage::memorySize() const {
    const Memory& m = memory_;
    return dsp::memorySize(m.lowBand.y, m.inputBand.y, m.highBand.xPrev, m.highBand.y, m.dcBlocker.xPrev,
                           m.dcBlocker.y) +
           eq_.memorySize();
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
    clearMemories();
}

void Kr2bModel::clearMemories() {
    colour_.clear();
    sidechain_.clear();
}

double Kr2bModel::memorySize() const { return colour_.memorySize() + sidechain_.memorySize(); }

double Kr2bModel::process(double* const* channels, int channelCount, int frames) {
    double reductions[kSubBlockFrames];
    measure(channels, channelCount, frames, reductions);
    detector_.run(reductions, reductions, frames);
    double gains[kSubBlockFrames];
    dsp::reductionGains(reductions, gains, frames);
    return apply(channels, channelCount, frames, reductions, gains);
}

void Kr2bModel::measure(const double* const* channels, int channelCount, int frames, double* targetsDb) {
    double sidechain[kEngineChannels][kSubBlockFrames];
    const double* sidechainChannels[kEngineChannels] = {sidechain[0], sidechain[1]};
    double* sidechainOut[kEngineChannels] = {sidechain[0], sidechain[1]};
    sidechain_.run(channels, sidechainOut, channelCount, frames);
    dsp::framePeaks(sidechainChannels, channelCount, frames, targetsDb);
    dsp::curveTargets(mode_->curve.reductionDb.data(), targetsDb, kr2b::kOffsetDb, peakReductionDb_, targetsDb, frames);
}

void Kr2bModel::measureBoth(Kr2bModel* const* models, const double* const* channels, int channelCount, int frames,
                            double* const* targetsDb) {
    double sidechain[2][kEngineChannels][kSubBlockFrames];
    double* sidechainOut[2][kEngineChannels] = {{sidechain[0][0], sidechain[0][1]}, {sidechain[1][0], sidechain[1][1]}};
    const double* const* sidechains[2] = {sidechainOut[0], sidechainOut[1]};
    dsp::BiquadBank* filters[2] = {};
    const int filterCount = sidechainFilters(models, filters);
    dsp::BiquadBank::Job jobs[2];
    for (int i = 0; i < filterCount; ++i)
        jobs[i] = {filters[i], channels, sidechainOut[i], frames};
    dsp::BiquadBank::runAll(jobs, filterCount, channelCount);
    targetsFromSidechains(models, filterCount, sidechains, channelCount, frames, targetsDb);
}

// Both modes hear the same input through the same filter. While their filter memories and their
// "Peak Reduction" agree too (always, unless one mode has been cleared after an overflow), one
// filter run, one measurement and one pass over the levels serve both.
int Kr2bModel::sidechainFilters(Kr2bModel* const* models, dsp::BiquadBank** filters) {
    filters[0] = &models[0]->sidechain_;
    if (models[0]->sidechain_.identicalTo(models[1]->sidechain_) &&
        models[0]->peakReductionDb_ == models[1]->peakReductionDb_)
        return 1;
    filters[1] = &models[1]->sidechain_;
    return 2;
}

void Kr2bModel::targetsFromSidechains(Kr2bModel* const* models, int filterCount, const double* const* const* sidechains,
                                      int channelCount, int frames, double* const* targetsDb) {
    const double* curves[2] = {models[0]->mode_->curve.reductionDb.data(), models[1]->mode_->curve.reductionDb.data()};
    if (filterCount == 1) {
        models[1]->sidechain_ = models[0]->sidechain_;
        dsp::framePeaks(sidechains[0], channelCount, frames, targetsDb[0]);
        dsp::curveTargetsPair(curves, targetsDb[0], kr2b::kOffsetDb, models[0]->peakReductionDb_, targetsDb, frames);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        dsp::framePeaks(sidechains[i], channelCount, frames, targetsDb[i]);
        dsp::curveTargets(curves[i], targetsDb[i], kr2b::kOffsetDb, models[i]->peakReductionDb_, targetsDb[i], frames);
    }
}

double Kr2bModel::apply(double* const* channels, int channelCount, int frames, const double* reductionsDb,
                        const double* gains) {
    colour_.run(channels, channelCount, gains, reductionsDb, frames);
    return dsp::largestReduction(reductionsDb, frames);
}

std::array<double, 2> Kr2bModel::applyBoth(Kr2bModel* const* models, double* const* const* channels, int channelCount,
                                           int frames, const double* const* reductionsDb, const double* const* gains) {
    Kr2bColourStage::runBoth({&models[0]->colour_, channels[0], gains[0], reductionsDb[0]},
                             {&models[1]->colour_, channels[1], gains[1], reductionsDb[1]}, channelCount, frames);
    return {dsp::largestReduction(reductionsDb[0], frames), dsp::largestReduction(reductionsDb[1], frames)};
}

double Kr2bModel::estimateReductionDb(double levelDb) const {
    return mode_->curve.lookup(levelDb + kr2b::kOffsetDb + peakReductionDb_);
}

}  // namespace engine::models
