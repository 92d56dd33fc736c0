/*
 * Sets up and runs the KR-40's detector, its drive-in/drive-out measurement and its colour lanes.
 * Every knob setter and reset derive the detector settings again from the block chosen by the
 * ratio index, and reset also rebuilds the colour coefficients from zero. For each block the
 * caller runs measure (drive in, targets out), then the detector and the colour stage, then
 * finishApply, which takes the drive back off.
 */
#include "engine/models/Kr40Model.h"

#include <algorithm>
#include <cmath>

#include "engine/SubBlock.h"
#include "engine/dsp/FirstOrder.h"
#include "engine/dsp/KnobTable.h"
#include "engine/dsp/Level.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/Kr40Constants.h"

namespace engine::models {

void Kr40Model::setRatio(int ratioIndex) {
    // Out-of-range indices go to the nearest end: -1 selects "4" and 9 selects "All".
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
    namespace L = left_colour;
    auto& c = colour_.coefficients;
    // Zeroes every lane first, so the lanes this model never sets, such as the per-dB, direct and
    // cubic terms, stay at 0.
    c = {};
    c[L::kRectifier] = dsp::firstOrderCoefficient(kr40::kRectifierHz, sampleRate);
    c[L::kLowBand] = dsp::firstOrderCoefficient(kr40::kLowBandHz, sampleRate);
    // Unity gain, so the colour stage works at the driven level and not at a fixed reference.
    c[L::kColourGain] = 1.0;
    c[L::kOddBase] = kr40::kOddAmount;
    c[L::kRectified] = kr40::kEvenAmount;
    colour_.designShared(sampleRate, kr40::kHarmonicRange, kr40::kHarmonicHeadroom, kr40::kEqHz, kr40::kEqGainDb,
                         kr40::kEqQ);
    colour_.clear();
}

void Kr40Model::clearState() {
    detector_.clear();
    clearMemories();
}

void Kr40Model::measure(double* const* channels, int channelCount, int frames, const double* driveGains,
                        double* targetsDb) {
    dsp::applyDrive(channels, channelCount, frames, driveGains);
    // The drive is already in the samples, so only kOffsetDb is added to each frame's level before
    // the curve lookup.
    dsp::curveTargets(kr40::kRatios[ratioIndex_].curve.reductionDb.data(), channels, channelCount, kr40::kOffsetDb, 0.0,
                      targetsDb, frames);
}

double Kr40Model::finishApply(double* const* channels, int channelCount, int frames, const double* driveGains,
                              const double* reductionsDb) {
    // Undoes the gains applied in measure, so driveGains must be the same per-frame gains that
    // were passed there.
    dsp::removeDrive(channels, channelCount, frames, driveGains);
    return dsp::largestReduction(reductionsDb, frames);
}

double Kr40Model::estimateReductionDb(double levelDb, double driveDb) const {
    // Example: a steady -10 dB with 3 dB of drive is looked up at -10 + 3 - 9 = -16 dB on the
    // current ratio's curve.
    return kr40::kRatios[ratioIndex_].curve.lookup(levelDb + driveDb + kr40::kOffsetDb);
}

}  // namespace engine::models
