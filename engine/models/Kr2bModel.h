#pragma once

#include <array>

#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/ChannelPair.h"
#include "engine/dsp/FirstOrder.h"
#include "engine/dsp/ReductionDetector.h"
#include "engine/models/ColourLanes.h"

namespace engine::models {

namespace kr2b {
struct ModeConstants;
}

// Harmonic colour of the KR-2B: odd and even harmonics of a low/high band mix of the compressed
// signal, a term that grows with the gain reduction, and a small lift at the top of the band.
class Kr2bColourStage {
public:
    // [audio thread]
    void reset(double sampleRate);
    void clear();
    // [audio thread] Compresses `frames` samples of one or two channels in place by their gains
    // and colours them, with each frame's reduction.
    void run(double* const* samples, int channelCount, const double* gains, const double* reductionsDb, int frames);
    // [audio thread] What one stage's run takes.
    struct Job {
        Kr2bColourStage* stage;
        double* const* samples;
        const double* gains;
        const double* reductionsDb;
    };
    // [audio thread] Runs two stages side by side, their four channels as the lanes of a vector
    // where the CPU has one that wide; each comes out exactly as if run alone.
    static void runBoth(const Job& first, const Job& second, int channelCount, int frames);
    double memorySize() const;

private:
    template <int Count>
    static void runTogether(const Job* jobs, int channelCount, int frames);
    Kr2bColourCoefficients coefficients() const;

    // Both channels' memories, a lane each.
    struct Memory {
        dsp::OnePoleLowPass<dsp::ChannelPair> lowBand;
        dsp::OnePoleLowPass<dsp::ChannelPair> inputBand;
        dsp::OnePoleHighPass<dsp::ChannelPair> highBand;
        dsp::OnePoleHighPass<dsp::ChannelPair> dcBlocker;
    };
    double lowBandCoefficient_ = 0.0;
    double highBandCoefficient_ = 0.0;
    double inputBandCoefficient_ = 0.0;
    double dcCoefficient_ = 0.0;
    Memory memory_{};
    dsp::BiquadBank eq_;
};

// The KR-2B leveling compressor in one of its two modes ("Comp" or "Limit"), set by the constant
// set it is built from; "Peak Reduction" 0..10 sets how much of the signal reaches the detector.
class Kr2bModel {
public:
    explicit Kr2bModel(const kr2b::ModeConstants& mode);

    // [audio thread] The engine has clamped the value to 0..10.
    void setPeakReduction(double peakReduction);

    // [audio thread]
    void reset(double sampleRate);
    void clearState();
    // [audio thread] Processes up to 64 frames in place; returns the largest gain reduction in dB.
    // The same as measure, the detector over the targets, then apply.
    double process(double* const* channels, int channelCount, int frames);
    // [audio thread] Writes each frame's target reduction; the channels are not changed.
    void measure(const double* const* channels, int channelCount, int frames, double* targetsDb);
    // [audio thread] Applies the detector's reductions (with their linear gains) and colours the
    // channels; returns the largest reduction.
    double apply(double* const* channels, int channelCount, int frames, const double* reductionsDb,
                 const double* gains);
    dsp::ReductionDetector& detector() { return detector_; }
    // [audio thread] The sum of the magnitudes of the filter and colour memories (not the
    // detector's): not finite when one is not, 0 when all are clear; and their clearing.
    double memorySize() const;
    void clearMemories();

    // [audio thread] measure and apply for the two modes of a stage at once, their filters side by
    // side; each mode comes out exactly as from its own call. Both modes measure the same input;
    // each applies to its own channels. applyBoth returns each mode's largest reduction.
    static void measureBoth(Kr2bModel* const* models, const double* const* channels, int channelCount, int frames,
                            double* const* targetsDb);
    // [audio thread] measureBoth in three steps, so that a caller can run the sidechain filters
    // beside another: the filters to run (one, when the modes can share it), run them from the
    // stage input, then the targets from their outputs (one per filter).
    static int sidechainFilters(Kr2bModel* const* models, dsp::BiquadBank** filters);
    static void targetsFromSidechains(Kr2bModel* const* models, int filterCount, const double* const* const* sidechains,
                                      int channelCount, int frames, double* const* targetsDb);
    static std::array<double, 2> applyBoth(Kr2bModel* const* models, double* const* const* channels, int channelCount,
                                           int frames, const double* const* reductionsDb, const double* const* gains);

    // [any thread] The reduction a steady signal at levelDb settles to.
    double estimateReductionDb(double levelDb) const;

    double peakReductionDb() const { return peakReductionDb_; }

private:
    const kr2b::ModeConstants* mode_;
    double peakReduction_ = 5.0;
    double peakReductionDb_;
    dsp::BiquadBank sidechain_;
    dsp::ReductionDetector detector_;
    Kr2bColourStage colour_;
};

}  // namespace engine::models
