/*
 * Runs one KR-2B mode: its input, heard through a high-shelf sidechain filter, drives a detector
 * and the mode's static curve, and a colour stage shapes the compressed output. reset designs
 * every filter for the rate, then re-applies the knob and clears all memories. The static members
 * work on the pair of modes, models[0] and models[1]: they share one sidechain filter run when
 * both agree, and run both colour stages as the four lanes of one vector.
 */
#include "engine/models/Kr2bModel.h"

#include <algorithm>
#include <cmath>

#include "engine/SubBlock.h"
#include "engine/dsp/FirstOrder.h"
#include "engine/dsp/KnobTable.h"
#include "engine/dsp/Level.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/Kr2bConstants.h"

namespace engine::models {

// The knob's dB lift comes from an 11-point table over 0..10, so a knob of 5 gives -20.1987 dB.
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
    // The detector gets its new rate before setPeakReduction re-applies the mode's detector
    // settings below.
    detector_.setSampleRate(sampleRate);
    namespace K = kr2b_colour;
    auto& c = colour_.coefficients;
    c[K::kLowBand] = dsp::firstOrderCoefficient(kr2b::kLowBandHz, sampleRate);
    c[K::kHighBand] = dsp::firstOrderCoefficient(kr2b::kHighBandHz, sampleRate);
    c[K::kInputBand] = dsp::firstOrderCoefficient(kr2b::kInputBandHz, sampleRate);
    colour_.designShared(sampleRate, kr2b::kHarmonicRange, kr2b::kHarmonicHeadroom, kr2b::kEqHz, kr2b::kEqGainDb,
                         kr2b::kEqQ);
    setPeakReduction(peakReduction_);
    // Runs last, so that the memories start from zero under the new coefficients.
    clearState();
}

// Clears the detector and the filter memories but keeps every coefficient, so a cleared model can
// run again at once without a new reset.
void Kr2bModel::clearState() {
    detector_.clear();
    clearMemories();
}

void Kr2bModel::clearMemories() {
    colour_.clear();
    sidechain_.clear();
}

double Kr2bModel::memorySize() const { return colour_.memorySize() + sidechain_.memorySize(); }

// Both modes hear the same input through the same filter. While their filter memories and their
// "Peak Reduction" agree too (always, unless one mode has been cleared after an overflow), one
// filter run, one measurement and one pass over the levels serve both.
int Kr2bModel::sidechainFilters(Kr2bModel* const* models, dsp::BiquadBank** filters) {
    filters[0] = &models[0]->sidechain_;
    // The dB values are compared exactly, so any difference in the knobs gives two filter runs.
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
        // Copies model 0's filter memories into model 1, so that both stay identical for the next
        // call's identicalTo check.
        models[1]->sidechain_ = models[0]->sidechain_;
        // A single pass writes both models' targets, using model 0's lift, which equals model 1's
        // by the check in sidechainFilters.
        dsp::curveTargetsPair(curves, sidechains[0], channelCount, kr2b::kOffsetDb, models[0]->peakReductionDb_,
                              targetsDb, frames);
        return;
    }
    for (int i = 0; i < 2; ++i)
        dsp::curveTargets(curves[i], sidechains[i], channelCount, kr2b::kOffsetDb, models[i]->peakReductionDb_,
                          targetsDb[i], frames);
}

std::array<double, 2> Kr2bModel::applyBoth(Kr2bModel* const* models, double* const* const* channels, int channelCount,
                                           int frames, const double* const* reductionsDb, const double* const* gains) {
    // The scratch row for the lanes that serve no channel in mono; frames must not exceed
    // kSubBlockFrames.
    double unused[kSubBlockFrames];
    const ColourLaneIo io = colourLanesOf(channels[0], channels[1], channelCount, {gains[0], gains[1]},
                                          {reductionsDb[0], reductionsDb[1]}, unused);
    // models[0]'s colour stage runs in lanes 0 and 1, models[1]'s in lanes 2 and 3.
    runKr2bColourLanes(models[0]->colour_, models[1]->colour_, io, frames);
    return {dsp::largestReduction(reductionsDb[0], frames), dsp::largestReduction(reductionsDb[1], frames)};
}

double Kr2bModel::estimateReductionDb(double levelDb) const {
    // The offset and the lift are added to the level before the curve lookup: a level of -30 dB,
    // with the knob at 10 (0 dB), looks up -12.4 dB.
    return mode_->curve.lookup(levelDb + kr2b::kOffsetDb + peakReductionDb_);
}

}  // namespace engine::models
