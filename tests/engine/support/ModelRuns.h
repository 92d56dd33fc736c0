#pragma once

#include <algorithm>

#include "engine/SubBlock.h"
#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/Level.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/ColourLanes.h"
#include "engine/models/Kr2bModel.h"
#include "engine/models/Kr40Model.h"
#include "engine/models/KrxtModel.h"

// One model on its own through a sub-block of up to 64 frames, in place, for the model tests and
// the benchmark: the same measurement, detector and colour stage a chain runs, where the chain
// runs two models side by side. Each returns the largest gain reduction in dB.
namespace engine::test_support {

// A left model's colour stage alone: it takes both halves of the paired run, which compute the
// same frames from the same memories and store the same memories back; the second half reads the
// same channels and its output is dropped.
inline void colourAlone(models::LeftColourLanes& stage, double* const* channels, int channelCount, int frames,
                        const double* gains, const double* reductionsDb) {
    double dropped[kEngineChannels][kSubBlockFrames];
    double* copies[kEngineChannels] = {dropped[0], dropped[1]};
    double unused[kSubBlockFrames];
    models::ColourLaneIo io =
        models::colourLanesOf(channels, copies, channelCount, {gains, gains}, {reductionsDb, reductionsDb}, unused);
    io.in[2] = io.in[0];
    io.in[3] = io.in[1];
    models::runLeftColourLanes(stage, stage, io, frames);
}

// A detector alone over `frames` targets, through the lock-step pass the engine runs it in; the
// targets and the reductions may be the same array. And one frame of it.
inline void runDetector(dsp::ReductionDetector& detector, const double* targetsDb, double* reductionsDb, int frames) {
    dsp::DetectorCore* core = &detector.core();
    dsp::runDetectors(&core, &targetsDb, &reductionsDb, 1, frames);
}

inline double stepDetector(dsp::ReductionDetector& detector, double targetDb) {
    double reductionDb = 0.0;
    runDetector(detector, &targetDb, &reductionDb, 1);
    return reductionDb;
}

// The detector over the targets, in place, and the linear gains of its reductions.
template <class Model>
void detect(Model& model, double* reductionsDb, double* gains, int frames) {
    runDetector(model.detector(), reductionsDb, reductionsDb, frames);
    dsp::reductionGains(reductionsDb, gains, frames);
}

inline double processKr40(models::Kr40Model& model, double* const* channels, int channelCount, int frames,
                          const double* driveGains) {
    double reductions[kSubBlockFrames], gains[kSubBlockFrames];
    model.measure(channels, channelCount, frames, driveGains, reductions);
    detect(model, reductions, gains, frames);
    colourAlone(model.colour(), channels, channelCount, frames, gains, reductions);
    return model.finishApply(channels, channelCount, frames, driveGains, reductions);
}

inline double processKrxt(models::KrxtModel& model, double* const* channels, int channelCount, int frames,
                          const double* driveGains) {
    double sidechain[kEngineChannels][kSubBlockFrames];
    double* sidechainOut[kEngineChannels] = {sidechain[0], sidechain[1]};
    double reductions[kSubBlockFrames], gains[kSubBlockFrames];
    dsp::applyDrive(channels, channelCount, frames, driveGains);
    model.sidechainFilter().run(channels, sidechainOut, channelCount, frames);
    model.targetsFromSidechain(sidechainOut, channelCount, frames, reductions);
    detect(model, reductions, gains, frames);
    colourAlone(model.colour(), channels, channelCount, frames, gains, reductions);
    return model.finishApply(channels, channelCount, frames, driveGains, reductions);
}

// The two KR-2B modes' measurement as a stage runs it: one sidechain filter while the modes can
// share it, two otherwise.
inline void measureKr2bModes(models::Kr2bModel* const* modes, const double* const* channels, int channelCount,
                             int frames, double* const* targetsDb) {
    double sidechain[2][kEngineChannels][kSubBlockFrames];
    double* sidechainOut[2][kEngineChannels] = {{sidechain[0][0], sidechain[0][1]}, {sidechain[1][0], sidechain[1][1]}};
    const double* const* sidechains[2] = {sidechainOut[0], sidechainOut[1]};
    dsp::BiquadBank* filters[2] = {};
    const int filterCount = models::Kr2bModel::sidechainFilters(modes, filters);
    dsp::BiquadBank::Job jobs[2];
    for (int i = 0; i < filterCount; ++i)
        jobs[i] = {filters[i], channels, sidechainOut[i], frames};
    dsp::BiquadBank::runAll(jobs, filterCount, channelCount);
    models::Kr2bModel::targetsFromSidechains(modes, filterCount, sidechains, channelCount, frames, targetsDb);
}

// One mode's measurement: the mode paired with itself shares its one filter.
inline void measureKr2b(models::Kr2bModel& model, const double* const* channels, int channelCount, int frames,
                        double* targetsDb) {
    models::Kr2bModel* const self[2] = {&model, &model};
    double dropped[kSubBlockFrames];
    double* targets[2] = {targetsDb, dropped};
    measureKr2bModes(self, channels, channelCount, frames, targets);
}

inline double processKr2b(models::Kr2bModel& model, double* const* channels, int channelCount, int frames) {
    double reductions[kSubBlockFrames], gains[kSubBlockFrames];
    measureKr2b(model, channels, channelCount, frames, reductions);
    detect(model, reductions, gains, frames);
    // The mode paired with itself again, the second half on a copy of the channels.
    double copy[kEngineChannels][kSubBlockFrames];
    double* copies[kEngineChannels] = {copy[0], copy[1]};
    for (int c = 0; c < channelCount; ++c)
        std::copy_n(channels[c], frames, copy[c]);
    models::Kr2bModel* const self[2] = {&model, &model};
    double* const* both[2] = {channels, copies};
    const double* reductionRows[2] = {reductions, reductions};
    const double* gainRows[2] = {gains, gains};
    return models::Kr2bModel::applyBoth(self, both, channelCount, frames, reductionRows, gainRows)[0];
}

}  // namespace engine::test_support
