#include "engine/DynamicsEngine.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Level.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/KrxtModel.h"

namespace engine {
namespace {

// The shortest block that runs in two overlapped halves: below it, the fixed cost of each pass
// outweighs what the overlap saves.
constexpr int kShortestOverlapped = 48;

// The first of two halves: whole vectors of the widest instruction set (eight lanes), so that only
// the second half ends in a partial vector, as the whole block would.
int firstHalf(int frames) { return ((frames + 1) / 2 + 7) / 8 * 8; }

}  // namespace

DynamicsEngine::DynamicsEngine() { dsp::prepareVectorMath(); }

void DynamicsEngine::reset(double sampleRate) {
    rampStep_ = 1.0 / std::max(0.02 * sampleRate, 1.0);
    gainCoefficient_ = 1.0 - std::exp(-1.0 / (0.01 * sampleRate));
    autoGainCoefficient_ = 1.0 - std::exp(-1.0 / (0.05 * sampleRate));
    chainA_.reset(sampleRate);
    chainB_.reset(sampleRate);
    clearAllModels();
    firstUpdate_ = true;
    resting_ = false;
    leftStageReductionDb_ = rightStageReductionDb_ = 0.0;
}

void DynamicsEngine::clearAllModels() {
    chainA_.clearState();
    chainB_.clearState();
}

void DynamicsEngine::updateParameters(const EngineParams& p) {
    // Most blocks change nothing, and everything below would set what is already set.
    if (!firstUpdate_ && !resetPending_ && p == lastParams_) return;
    const EngineParams* previous = firstUpdate_ ? nullptr : &lastParams_;
    chainA_.applyParameters(p, previous, rampStep_);
    chainB_.applyParameters(p, previous, rampStep_);

    // A new order starts its chain from the state of the one that was playing. While a crossfade
    // runs, both chains are live and the ramp simply turns round.
    const double orderTarget = p.kr2bFirst ? 1.0 : 0.0;
    if (!firstUpdate_ && orderTarget != orderRamp_.target && orderRamp_.settled()) {
        if (orderRamp_.target == 0.0)
            chainB_.copyFrom(chainA_);
        else
            chainA_.copyFrom(chainB_);
    }
    orderRamp_.target = orderTarget;
    orderRamp_.step = rampStep_;
    bypassRamp_.target = p.active ? 1.0 : 0.0;
    bypassRamp_.step = rampStep_;
    keyRamp_.target = p.externalKey ? 1.0 : 0.0;
    keyRamp_.step = rampStep_;

    // Coming back from a full bypass, the compressors start from rest.
    if (p.active && resetPending_) {
        clearAllModels();
        resetPending_ = false;
    }

    inputGain_.target = dsp::dbToGain(p.inputDb);
    driveGain_.target = dsp::dbToGain(p.driveDb);
    xtDriveGain_.target = dsp::dbToGain(models::KrxtModel::driveTableDb(dsp::clampSetting(p.xtDrive, 0.0, 10.0)));
    outputGain_.target = dsp::dbToGain(p.outputDb);
    mix_.target = dsp::clampSetting(p.mix, 0.0, 1.0);

    updateAutoGain(p);
    lastParams_ = p;

    if (firstUpdate_) {
        orderRamp_.snap();
        bypassRamp_.snap();
        keyRamp_.snap();
        for (GainSmoother* smoother : {&inputGain_, &driveGain_, &xtDriveGain_, &outputGain_, &mix_})
            smoother->snap();
        // The detectors start from rest: the make-up gain glides in from unity over its 50 ms,
        // or it would lift the first, still uncompressed milliseconds by its whole amount. While
        // bypassed nothing is heard, and the way back already fades in over 20 ms.
        if (p.active)
            autoGain_.current = 1.0;
        else
            autoGain_.snap();
        chainA_.snapRamps();
        chainB_.snapRamps();
        firstUpdate_ = false;
    }
}

// Make-up gain from the static curves for a steady reference 10 dB below "Input", through the
// stages in their order. It also takes back the input gain, so the output follows the reference
// level rather than the "Input" setting.
void DynamicsEngine::updateAutoGain(const EngineParams& p) {
    if (!p.autoGain) {
        autoGainDb_ = 0.0;
    } else {
        const double reference = p.inputDb - 10.0;
        double g1 = 0.0;
        double g2 = 0.0;
        if (!p.kr2bFirst) {
            g1 = chainA_.estimateLeftReductionDb(p, reference);
            g2 = chainA_.estimateKr2bReductionDb(p, reference - g1);
        } else {
            g2 = chainA_.estimateKr2bReductionDb(p, reference);
            g1 = chainA_.estimateLeftReductionDb(p, reference - g2);
        }
        autoGainDb_ = 0.97 * (g1 + g2) - p.inputDb;
    }
    autoGain_.target = dsp::dbToGain(autoGainDb_);
}

void DynamicsEngine::process(const double* const* inputs, double* const* outputs, int channels, int frames,
                             KeyInput key) {
    for (int c = kEngineChannels; c < channels; ++c)
        if (inputs[c] != outputs[c]) std::copy_n(inputs[c], std::max(frames, 0), outputs[c]);

    leftStageReductionDb_ = rightStageReductionDb_ = 0.0;
    const int engineChannels = std::min(channels, kEngineChannels);
    if (engineChannels <= 0 || frames <= 0) return;

    key_ = key.channels && key.channelCount > 0 ? key : KeyInput{};
    const bool silent = dsp::isSilent(inputs, engineChannels, frames) && keySilent(frames);
    if (silent && resting_ && canRest()) {
        processAtRest(outputs, engineChannels, frames);
        return;
    }
    // Halves report as one sub-block would only while the chain's crossfades stand still.
    const bool steady = bypassRamp_.settledAt(1.0) && orderRamp_.settled();
    const bool halves = frames >= kShortestOverlapped && activeChain().settled();
    if (steady && (frames > kSubBlockFrames || halves)) {
        processOverlapped(inputs, outputs, engineChannels, frames);
    } else {
        for (int offset = 0; offset < frames; offset += kSubBlockFrames)
            processSubBlock(inputs, outputs, engineChannels, offset, std::min(kSubBlockFrames, frames - offset));
    }
    // Coming to rest drops what is left of the tail, which is far below anything an output shows.
    resting_ = silent && canRest() && activeChain().settleIntoRest();
    if (resting_)
        for (int c = 0; c < engineChannels; ++c)
            std::fill_n(outputs[c], frames, 0.0);
}

// Everything that would move on its own stands still: the crossfades and glides are at their
// targets and the engine is fully active.
bool DynamicsEngine::canRest() const {
    return bypassRamp_.settledAt(1.0) && orderRamp_.settled() && keyRamp_.settled() && inputGain_.settled() &&
           driveGain_.settled() && xtDriveGain_.settled() && outputGain_.settled() && mix_.settled() &&
           autoGain_.settled() && activeChain().settled();
}

// A silent block with the engine at rest: what a run would write is zeros, and only the detectors
// of the active chain still move.
void DynamicsEngine::processAtRest(double* const* outputs, int channels, int frames) {
    for (int c = 0; c < channels; ++c)
        std::fill_n(outputs[c], frames, 0.0);
    StageChain& chain = activeChain();
    for (int offset = 0; offset < frames; offset += kSubBlockFrames)
        report(chain.runAtRest(std::min(kSubBlockFrames, frames - offset)));
}

// Writes the smoother's value for each of `frames` frames; a settled smoother just repeats it.
void DynamicsEngine::glide(GainSmoother& smoother, double coefficient, double* values, int frames) {
    if (smoother.current == smoother.target) {
        std::fill_n(values, frames, smoother.current);
        return;
    }
    for (int k = 0; k < frames; ++k)
        values[k] = smoother.advance(coefficient);
}

void DynamicsEngine::prepare(SubBlock& block, const double* const* inputs, int channels, int offset, int frames) {
    block.offset = offset;
    block.frames = frames;
    FrameGains& g = block.gains;
    glide(inputGain_, gainCoefficient_, g.input.data(), frames);
    glide(driveGain_, gainCoefficient_, g.drive.data(), frames);
    glide(xtDriveGain_, gainCoefficient_, g.xtDrive.data(), frames);
    glide(outputGain_, gainCoefficient_, g.output.data(), frames);
    glide(mix_, gainCoefficient_, g.mix.data(), frames);
    for (int c = 0; c < channels; ++c)
        dsp::admitInput(inputs[c] + offset, g.input.data(), block.dry[c], block.wet[c], frames);
    prepareKey(block, channels);
}

// The key's sub-block through the same guard as the input, a mono key on both channels, and the
// share of it that each frame's detectors hear.
void DynamicsEngine::prepareKey(SubBlock& block, int channels) {
    if (keyRamp_.settledAt(0.0)) {
        block.keySignal = {};
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const double* source =
            key_.channelCount > 0 ? key_.channels[std::min(c, key_.channelCount - 1)] + block.offset : nullptr;
        for (int k = 0; k < block.frames; ++k)
            block.key[c][k] = source ? dsp::admittedInput(source[k]) : 0.0;
    }
    if (keyRamp_.settledAt(1.0)) {
        block.keySignal = {&block.key, nullptr};
        return;
    }
    for (int k = 0; k < block.frames; ++k) {
        keyRamp_.advance();
        block.gains.keyShare[k] = keyRamp_.current;
    }
    block.keySignal = {&block.key, block.gains.keyShare.data()};
}

// Whether the detectors hear nothing from the key in this block: the key takes no part, or it is
// missing or silent.
bool DynamicsEngine::keySilent(int frames) const {
    if (keyRamp_.settledAt(0.0) || key_.channelCount == 0) return true;
    return dsp::isSilent(key_.channels, std::min(key_.channelCount, kEngineChannels), frames);
}

void DynamicsEngine::finish(SubBlock& block, double* const* outputs, int channels, StageReductions reductions) {
    const FrameGains& g = block.gains;
    const int frames = block.frames;
    double autoGain[kSubBlockFrames];
    double bypass[kSubBlockFrames];
    glide(autoGain_, autoGainCoefficient_, autoGain, frames);
    // Fully active, the bypass fade is not applied at all (and the output is one vector pass).
    const bool fading = !bypassRamp_.settledAt(1.0);
    if (bypassRamp_.settled()) {
        std::fill_n(bypass, frames, bypassRamp_.current);
    } else {
        for (int k = 0; k < frames; ++k) {
            bypassRamp_.advance();
            bypass[k] = bypassRamp_.current;
        }
    }
    for (int c = 0; c < channels; ++c) {
        const double* dry = block.dry[c];
        const double* wet = block.wet[c];
        double* out = outputs[c] + block.offset;
        const auto processed = [&](int k) {
            return ((autoGain[k] * wet[k] - dry[k]) * g.mix[k] + dry[k]) * g.output[k];
        };
        if (!fading) {
            dsp::blendOutput(dry, wet, autoGain, g.mix.data(), g.output.data(), out, frames);
            continue;
        }
        for (int k = 0; k < frames; ++k) {
            const double y = processed(k);
            out[k] = dsp::deliveredOutput(bypass[k] != 1.0 ? dry[k] + (y - dry[k]) * bypass[k] : y);
        }
    }

    report(reductions);
}

// The reports take the largest reduction of each stage over the block, faded with the engine.
void DynamicsEngine::report(StageReductions reductions) {
    const double b = bypassRamp_.current;
    leftStageReductionDb_ = std::max(leftStageReductionDb_, b * reductions.left);
    rightStageReductionDb_ = std::max(rightStageReductionDb_, b * reductions.kr2b);
}

void DynamicsEngine::processSubBlock(const double* const* inputs, double* const* outputs, int channels, int offset,
                                     int frames) {
    if (bypassRamp_.settledAt(0.0)) {
        resetPending_ = true;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < frames; ++k)
                outputs[c][offset + k] = dsp::admittedInput(inputs[c][offset + k]);
        return;
    }
    SubBlock& block = subBlocks_[0];
    prepare(block, inputs, channels, offset, frames);
    finish(block, outputs, channels, runChains(block, channels));
}

StageReductions DynamicsEngine::runChains(SubBlock& block, int channels) {
    const auto reductions = [](const StagePass& left, const StagePass& kr2b) {
        return StageReductions{left.reductionDb, kr2b.reductionDb};
    };
    if (orderRamp_.settled()) {
        const bool kr2bFirst = this->kr2bFirst();
        StageChain& chain = activeChain();
        StagePass left{&chain, Stage::Left, &block.wet, block.frames, block.drive(), block.keySignal};
        StagePass kr2b{&chain, Stage::Kr2b, &block.wet, block.frames, block.drive(), block.keySignal};
        runStagePasses(kr2bFirst ? &kr2b : &left, 1, channels);
        runStagePasses(kr2bFirst ? &left : &kr2b, 1, channels);
        return reductions(left, kr2b);
    }

    // Both chains, each stage beside the other chain's.
    block.wetB.copyFrom(block.wet);
    StagePass first[2] = {{&chainA_, Stage::Left, &block.wet, block.frames, block.drive(), block.keySignal},
                          {&chainB_, Stage::Kr2b, &block.wetB, block.frames, block.drive(), block.keySignal}};
    StagePass second[2] = {{&chainA_, Stage::Kr2b, &block.wet, block.frames, block.drive(), block.keySignal},
                           {&chainB_, Stage::Left, &block.wetB, block.frames, block.drive(), block.keySignal}};
    runStagePasses(first, 2, channels);
    runStagePasses(second, 2, channels);
    const StageReductions a = reductions(first[0], second[0]);
    const StageReductions b = reductions(second[1], first[1]);
    for (int k = 0; k < block.frames; ++k) {
        orderRamp_.advance();
        for (int c = 0; c < channels; ++c)
            block.wet[c][k] += (block.wetB[c][k] - block.wet[c][k]) * orderRamp_.current;
    }
    const double o = orderRamp_.current;
    return {a.left + (b.left - a.left) * o, a.kr2b + (b.kr2b - a.kr2b) * o};
}

// With the order settled and nothing bypassed, the first stage of each sub-block runs beside the
// second stage of the sub-block before it, so that their detectors step together. Each stage
// still sees its sub-blocks in order, so the output is the same as one sub-block at a time. A
// block of one sub-block or less goes in two halves: the detectors' recursion, the longest wait of
// a frame, then runs about one and a half times its length instead of twice.
void DynamicsEngine::processOverlapped(const double* const* inputs, double* const* outputs, int channels, int frames) {
    const bool kr2bFirst = this->kr2bFirst();
    StageChain& chain = activeChain();
    const Stage firstStage = kr2bFirst ? Stage::Kr2b : Stage::Left;
    const Stage secondStage = kr2bFirst ? Stage::Left : Stage::Kr2b;
    const int length = frames > kSubBlockFrames ? kSubBlockFrames : firstHalf(frames);
    const int count = (frames + length - 1) / length;

    const auto start = [&](int index) {
        SubBlock& block = subBlocks_[index % 2];
        const int offset = index * length;
        prepare(block, inputs, channels, offset, std::min(length, frames - offset));
        return StagePass{&chain, firstStage, &block.wet, block.frames, block.drive(), block.keySignal};
    };

    StagePass lead = start(0);
    runStagePasses(&lead, 1, channels);
    double firstReductionDb = lead.reductionDb;
    for (int index = 0; index < count; ++index) {
        SubBlock& block = subBlocks_[index % 2];
        StagePass passes[2] = {{&chain, secondStage, &block.wet, block.frames, block.drive(), block.keySignal}, {}};
        const bool more = index + 1 < count;
        if (more) passes[1] = start(index + 1);
        runStagePasses(passes, more ? 2 : 1, channels);
        const double secondReductionDb = passes[0].reductionDb;
        finish(block, outputs, channels,
               kr2bFirst ? StageReductions{secondReductionDb, firstReductionDb}
                         : StageReductions{firstReductionDb, secondReductionDb});
        firstReductionDb = passes[1].reductionDb;
    }
}

}  // namespace engine
