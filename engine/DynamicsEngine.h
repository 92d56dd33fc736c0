#pragma once

#include <array>
#include <cmath>

#include "engine/EngineParams.h"
#include "engine/Ramps.h"
#include "engine/StageChain.h"
#include "engine/SubBlock.h"

namespace engine {

// The key input of one host block: one channel, which both detectors' channels hear, or two (any
// further are ignored); no channels when nothing is connected.
struct KeyInput {
    const double* const* channels = nullptr;
    int channelCount = 0;
};

// The whole audio path of one plug-in instance: input gain, the two-stage compressor chain in
// either order, per-stage and global bypass, auto gain, mix and output gain. Every switch of the
// signal path is a 20 ms crossfade, which is why both left models, both KR-2B modes and a chain
// per order always run. Large; allocate it once, on the heap. Nothing is allocated afterwards.
class DynamicsEngine {
public:
    // [UI thread]
    DynamicsEngine();

    // [audio thread] Recomputes every rate-dependent coefficient and clears all signal memory; the
    // next updateParameters jumps every glide to its target, except the make-up gain, which
    // glides in from unity.
    void reset(double sampleRate);
    // [audio thread] Takes the parameter snapshot for the next block.
    void updateParameters(const EngineParams& params);
    // [audio thread] Processes one host block; an output channel may be its input channel. Only the
    // first two channels go through the engine; further channels pass through. With "Key" at
    // External the detectors hear `key` instead, and silence when it has no channels.
    void process(const double* const* inputs, double* const* outputs, int channels, int frames, KeyInput key = {});

    // [audio thread] Largest gain reduction in dB (0 or more) of each stage during the last
    // process call, scaled by the global bypass crossfade.
    double leftStageReductionDb() const { return leftStageReductionDb_; }
    double rightStageReductionDb() const { return rightStageReductionDb_; }
    // [audio thread] The make-up gain target in dB set by the last updateParameters.
    double autoGainDb() const { return autoGainDb_; }
    // [audio thread] Whether the engine is at rest after the last process call: its input was
    // digital silence long enough for every memory to fade, so its output is digital silence and
    // a silent block costs little more than its detectors' release.
    bool atRest() const { return resting_; }

private:
    struct FrameGains {
        std::array<double, kSubBlockFrames> input;
        std::array<double, kSubBlockFrames> drive;
        std::array<double, kSubBlockFrames> xtDrive;
        std::array<double, kSubBlockFrames> output;
        std::array<double, kSubBlockFrames> mix;
        std::array<double, kSubBlockFrames> keyShare;
    };

    // One sub-block on its way through the chain: its place in the host block, its per-frame
    // gains, its dry input and the signal of each chain.
    struct SubBlock {
        int offset = 0;
        int frames = 0;
        FrameGains gains{};
        SubBlockBuffer dry;
        SubBlockBuffer wet;
        SubBlockBuffer wetB;
        SubBlockBuffer key;
        // What the detectors hear: their stages' inputs, the key, or while "Key" fades, both.
        KeySignal keySignal{};
        DriveGains drive() const { return {gains.drive.data(), gains.xtDrive.data()}; }
    };

    static void glide(GainSmoother& smoother, double coefficient, double* values, int frames);

    void updateAutoGain(const EngineParams& p);
    void processSubBlock(const double* const* inputs, double* const* outputs, int channels, int offset, int frames);
    void processOverlapped(const double* const* inputs, double* const* outputs, int channels, int frames);
    void prepare(SubBlock& block, const double* const* inputs, int channels, int offset, int frames);
    void prepareKey(SubBlock& block, int channels);
    bool keySilent(int frames) const;
    StageReductions runChains(SubBlock& block, int channels);
    void finish(SubBlock& block, double* const* outputs, int channels, StageReductions reductions);
    void report(StageReductions reductions);
    bool canRest() const;
    // The chain that plays while the order is settled.
    bool kr2bFirst() const { return orderRamp_.current > 0.5; }
    StageChain& activeChain() { return kr2bFirst() ? chainB_ : chainA_; }
    const StageChain& activeChain() const { return kr2bFirst() ? chainB_ : chainA_; }
    void processAtRest(double* const* outputs, int channels, int frames);
    void clearAllModels();

    StageChain chainA_;  // "KR-40 > KR-2B"
    StageChain chainB_;  // "KR-2B > KR-40"
    EngineParams lastParams_{};
    LinearRamp orderRamp_{0.0, 0.0};   // 0 = chain A, 1 = chain B
    LinearRamp bypassRamp_{1.0, 1.0};  // 1 = active, 0 = bypassed
    LinearRamp keyRamp_{0.0, 0.0};     // 0 = the stages' own inputs, 1 = the key
    // The key of the host block being processed.
    KeyInput key_{};
    GainSmoother inputGain_, driveGain_, xtDriveGain_, outputGain_, mix_;
    GainSmoother autoGain_;
    double autoGainDb_ = 0.0;
    double rampStep_ = 0.0;
    double gainCoefficient_ = 1.0;
    double autoGainCoefficient_ = 1.0;
    bool firstUpdate_ = true;
    bool resetPending_ = false;
    // The input is silent and the active chain's memories are clear: silent blocks need only its
    // detectors, and their output is silence.
    bool resting_ = false;
    SubBlock subBlocks_[2];
    double leftStageReductionDb_ = 0.0;
    double rightStageReductionDb_ = 0.0;
};

}  // namespace engine
