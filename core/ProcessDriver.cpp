#include "core/Orvalline.h"

#include "core/EngineParameters.h"
#include "engine/DynamicsEngine.h"
#include "engine/Tail.h"
#include "engine/dsp/VectorMath.h"
#include "product/ControlTags.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace core {

namespace {

// Flush-to-zero and denormals-are-zero for one block; the caller's control state comes back.
class ScopedFlushToZero {
public:
    static constexpr unsigned kFlushToZeroAndDenormalsAreZero = 0x8040;
    ScopedFlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZeroAndDenormalsAreZero); }
    ~ScopedFlushToZero() { _mm_setcsr(saved_); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    unsigned saved_;
};

// Raises cell to value unless it already holds more; a peak never gets lost to a racing reader.
void raiseTo(std::atomic<float>& cell, float value) {
    float current = cell.load();
    while (value > current && !cell.compare_exchange_weak(current, value)) {
    }
}

}  // namespace

void Orvalline::ProcessBlock(double** inputs, double** outputs, int frames) {
    const ScopedFlushToZero flushToZero;

    std::array<double, product::kNumParams> values;
    for (int i = 0; i < product::kNumParams; ++i)
        values[static_cast<size_t>(i)] = GetParam(i).modulatedValue();
    engine::EngineParams params = core::makeEngineParams(values);
    // The host's bypass rides the engine's own 20 ms bypass fade, and the way back starts the
    // compressors from rest, as "Bypass" does.
    if (GetHostBypass()) params.active = false;
    engine_->updateParameters(params);

    const int inputChannels = NInChansConnected();
    const int outputChannels = NOutChansConnected();
    const int channels = std::min(inputChannels, outputChannels);

    // Digital silence, common between takes and on tracks that wait for their part, is handed to
    // the meters as such, without measuring it.
    if (inputChannels > 0 && engine::dsp::isSilent(inputs, inputChannels, frames)) {
        inputMeter_.feedSilence(frames, product::kTagInputMeter);
    } else {
        const double inputGain = params.active ? std::pow(10.0, params.inputDb / 20.0) : 1.0;
        inputMeter_.feedMix(inputs, inputChannels, frames, product::kTagInputMeter, inputGain);
    }

    const bool engineRuns = channels >= 1;
    if (engineRuns) {
        engine_->process(inputs, outputs, channels, frames, {KeyInputs(), NKeyChansConnected()});
        // Mono material feeding more outputs is duplicated.
        for (int c = channels; c < outputChannels; ++c)
            std::copy_n(outputs[0], frames, outputs[c]);
    } else {
        for (int c = 0; c < outputChannels; ++c)
            std::fill_n(outputs[c], frames, 0.0);
    }

    if (outputChannels > 0 &&
        ((engineRuns && engine_->atRest()) || engine::dsp::isSilent(outputs, outputChannels, frames)))
        outputMeter_.feedSilence(frames, product::kTagOutputMeter);
    else
        outputMeter_.feedMix(outputs, outputChannels, frames, product::kTagOutputMeter, 1.0);

    const double leftDb = engine_->leftStageReductionDb();
    const double rightDb = engine_->rightStageReductionDb();
    raiseStagePeaks(static_cast<float>(leftDb), static_cast<float>(rightDb));
    totalGainReductionDb_.store(engineRuns ? static_cast<float>(leftDb + rightDb) : 0.0f, std::memory_order_relaxed);
    autoGainDb_.store(static_cast<float>(engine_->autoGainDb()), std::memory_order_relaxed);
    noteKeySignal(frames);
}

// The key counts as silent after a second without a sample, so that the pauses between the hits
// of a drum on the key do not make the editor flicker.
void Orvalline::noteKeySignal(int frames) {
    const int keyChannels = NKeyChansConnected();
    if (keyChannels > 0 && !engine::dsp::isSilent(KeyInputs(), keyChannels, frames))
        keySilentFrames_ = 0;
    else
        keySilentFrames_ = std::min<int64_t>(keySilentFrames_ + frames, INT64_MAX / 2);
    const bool heard = static_cast<double>(keySilentFrames_) < GetSampleRate();
    keySignal_.store(heard ? editor::KeySignal::Heard : editor::KeySignal::Silent, std::memory_order_relaxed);
}

void Orvalline::raiseStagePeaks(float leftDb, float kr2bDb) {
    raiseTo(leftStagePeakDb_, leftDb);
    raiseTo(kr2bPeakDb_, kr2bDb);
}

void Orvalline::OnReset() {
    const double sampleRate = GetSampleRate();
    engine_->reset(sampleRate);
    keySilentFrames_ = static_cast<int64_t>(sampleRate);
    inputMeter_.reset(sampleRate);
    outputMeter_.reset(sampleRate);
}

int Orvalline::TailSamples() const {
    return static_cast<int>(std::ceil(engine::ringSeconds(GetSampleRate()) * GetSampleRate()));
}

}  // namespace core
