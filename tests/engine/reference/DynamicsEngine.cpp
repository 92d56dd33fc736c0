#include "tests/engine/reference/DynamicsEngine.h"

#include <algorithm>
#include <cmath>

#include "tests/engine/reference/KrxtModel.h"
#include "tests/engine/reference/Level.h"

namespace reference {

void DynamicsEngine::reset(double sampleRate) {
    rampStep_ = 1.0 / std::max(0.02 * sampleRate, 1.0);
    gainCoefficient_ = 1.0 - std::exp(-1.0 / (0.01 * sampleRate));
    autoGainCoefficient_ = 1.0 - std::exp(-1.0 / (0.05 * sampleRate));
    chainA_.reset(sampleRate);
    chainB_.reset(sampleRate);
    clearAllModels();
    firstUpdate_ = true;
    leftStageReductionDb_ = rightStageReductionDb_ = 0.0;
}

void DynamicsEngine::clearAllModels() {
    chainA_.clearState();
    chainB_.clearState();
}

void DynamicsEngine::updateParameters(const EngineParams& p) {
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

void DynamicsEngine::process(const double* const* inputs, double* const* outputs, int channels, int frames) {
    for (int c = kEngineChannels; c < channels; ++c)
        if (inputs[c] != outputs[c]) std::copy_n(inputs[c], std::max(frames, 0), outputs[c]);

    leftStageReductionDb_ = rightStageReductionDb_ = 0.0;
    const int engineChannels = std::min(channels, kEngineChannels);
    if (engineChannels <= 0 || frames <= 0) return;

    for (int offset = 0; offset < frames; offset += kSubBlockFrames)
        processSubBlock(inputs, outputs, engineChannels, offset, std::min(kSubBlockFrames, frames - offset));
}

void DynamicsEngine::processSubBlock(const double* const* inputs, double* const* outputs, int channels, int offset,
                                     int frames) {
    // Samples that are not finite enter the engine as silence, so they cannot stick in a detector
    // or a filter.
    const auto sample = [&](int c, int k) {
        const double x = inputs[c][offset + k];
        return std::isfinite(x) ? x : 0.0;
    };

    if (bypassRamp_.current == 0.0 && bypassRamp_.target == 0.0) {
        resetPending_ = true;
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < frames; ++k)
                outputs[c][offset + k] = sample(c, k);
        return;
    }

    for (int k = 0; k < frames; ++k) {
        gains_.input[k] = inputGain_.advance(gainCoefficient_);
        gains_.drive[k] = driveGain_.advance(gainCoefficient_);
        gains_.xtDrive[k] = xtDriveGain_.advance(gainCoefficient_);
        gains_.output[k] = outputGain_.advance(gainCoefficient_);
        gains_.mix[k] = mix_.advance(gainCoefficient_);
    }
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < frames; ++k) {
            dry_[c][k] = sample(c, k);
            wet_[c][k] = dry_[c][k] * gains_.input[k];
        }
    }

    const StageReductions reductions = runChains(channels, frames);

    for (int k = 0; k < frames; ++k) {
        const double autoGain = autoGain_.advance(autoGainCoefficient_);
        bypassRamp_.advance();
        for (int c = 0; c < channels; ++c) {
            const double dry = dry_[c][k];
            double y = ((autoGain * wet_[c][k] - dry) * gains_.mix[k] + dry) * gains_.output[k];
            if (bypassRamp_.current != 1.0) y = dry + (y - dry) * bypassRamp_.current;
            // Only an overflow inside the models can get here; the host never sees it.
            outputs[c][offset + k] = std::isfinite(y) ? y : 0.0;
        }
    }

    const double b = bypassRamp_.current;
    leftStageReductionDb_ = std::max(leftStageReductionDb_, b * reductions.left);
    rightStageReductionDb_ = std::max(rightStageReductionDb_, b * reductions.kr2b);
}

StageReductions DynamicsEngine::runChains(int channels, int frames) {
    const DriveGains drive{gains_.drive.data(), gains_.xtDrive.data()};
    if (orderRamp_.settled()) {
        return orderRamp_.current > 0.5 ? chainB_.runKr2bFirst(wet_, channels, frames, drive)
                                        : chainA_.runLeftFirst(wet_, channels, frames, drive);
    }

    wetB_.copyFrom(wet_);
    const StageReductions a = chainA_.runLeftFirst(wet_, channels, frames, drive);
    const StageReductions b = chainB_.runKr2bFirst(wetB_, channels, frames, drive);
    for (int k = 0; k < frames; ++k) {
        orderRamp_.advance();
        for (int c = 0; c < channels; ++c)
            wet_[c][k] += (wetB_[c][k] - wet_[c][k]) * orderRamp_.current;
    }
    const double o = orderRamp_.current;
    return {a.left + (b.left - a.left) * o, a.kr2b + (b.kr2b - a.kr2b) * o};
}

}  // namespace reference
