#pragma once

#include "engine/EngineParams.h"
#include "engine/Ramps.h"
#include "engine/SubBlock.h"
#include "engine/models/Kr2bModel.h"
#include "engine/models/Kr40Model.h"
#include "engine/models/KrxtModel.h"

namespace engine {

// Gain reduction in dB of the two stages of a chain over one sub-block.
struct StageReductions {
    double left = 0.0;
    double kr2b = 0.0;
};

// Per-frame drive gains of the two left models for one sub-block.
struct DriveGains {
    const double* kr40;
    const double* krxt;
};

// What the detectors of a sub-block hear instead of their stages' inputs: the key's samples and,
// while "Key" fades, each frame's share of the key (the rest is the stage input). No samples: the
// stages hear their own inputs; no shares: the key alone.
struct KeySignal {
    SubBlockBuffer* samples = nullptr;
    const double* shares = nullptr;
};

// The two stages of a chain.
enum class Stage { Left, Kr2b };

class StageChain;

// One stage of one chain over one sub-block: the chain, the stage, the samples it processes in
// place, the drive gains of their frames and what its detectors hear. The run fills in the
// stage's gain reduction.
struct StagePass {
    StageChain* chain;
    Stage stage;
    SubBlockBuffer* samples;
    int frames;
    DriveGains drive;
    KeySignal key;
    double reductionDb = 0.0;
};

// Most passes run side by side: both stages of both chains.
inline constexpr int kMaxStagePasses = 4;

// [audio thread] Runs passes on distinct stages side by side: each stage measures its samples, all
// their detectors step together in lock-step (a detector's recursion is the one part that cannot
// be spread over a sub-block, so independent ones share its latency), then each stage applies
// the reductions. Each pass comes out exactly as if it had run alone.
void runStagePasses(StagePass* passes, int count, int channels);

// One complete two-stage chain: both left models and both KR-2B modes, always running, with the
// 20 ms crossfades between models and to each stage's own input when a stage is bypassed.
class StageChain {
public:
    StageChain();

    // [audio thread] Prepares every model for the rate; signal memories are cleared separately.
    void reset(double sampleRate);
    // [audio thread] Clears the signal state of all four models.
    void clearState();
    // [audio thread] Recomputes the settings that changed since `previous` (all when there is no
    // previous snapshot) and points the chain ramps at their new targets.
    void applyParameters(const EngineParams& params, const EngineParams* previous, double rampStep);
    // [audio thread] Jumps the chain ramps and the KR-XT switch ramps to their targets.
    void snapRamps();
    // [audio thread] Takes over the models (settings and signal state) and the ramps of another
    // chain; the scratch buffers are not copied.
    void copyFrom(const StageChain& other);

    // [audio thread] Whether the chain's crossfades and the KR-XT switch fades are all at rest.
    bool settled() const;
    // [audio thread] After a silent sub-block: when the filter and colour memories of both stages
    // have faded below anything an output could show, clears them and returns true. From then on,
    // while the input stays silent and the chain settled, runAtRest stands for a run.
    bool settleIntoRest();
    // [audio thread] A silent sub-block of a chain at rest: the samples stay zeros, the detectors
    // release as in a run, and the reductions are those a run reports.
    StageReductions runAtRest(int frames);

    // [audio thread] Static reduction estimates for the auto gain.
    double estimateLeftReductionDb(const EngineParams& params, double levelDb) const;
    double estimateKr2bReductionDb(const EngineParams& params, double levelDb) const;

private:
    friend void runStagePasses(StagePass* passes, int count, int channels);

    // Scratch of one stage for one pass: its input, the second model's copy of it, and the
    // targets, reductions and reduction gains of its two detectors.
    struct StageScratch {
        SubBlockBuffer input;
        SubBlockBuffer alternative;
        // The sidechain filters' outputs between the two halves of the measurement, and how many
        // filters ran.
        SubBlockBuffer sidechains[2];
        int sidechainFilters = 0;
        // What the detectors hear when that is the key, and the KR-XT's driven copy of it.
        SubBlockBuffer keyed;
        SubBlockBuffer keyedAlternative;
        double targetsDb[2][kSubBlockFrames];
        double reductionsDb[2][kSubBlockFrames];
        double gains[2][kSubBlockFrames];
    };

    // The chain's two KR-2B modes with their samples (the stage's own and the copy) and their
    // detector rows, as the paired model calls take them.
    struct Kr2bPair {
        Kr2bPair(StageChain* chain, SubBlockBuffer& x, StageScratch& s)
            : models{&chain->kr2bComp_, &chain->kr2bLimit_}, channels{x.channels(), s.alternative.channels()},
              targets{s.targetsDb[0], s.targetsDb[1]},
              reductions{s.reductionsDb[0], s.reductionsDb[1]}, gains{s.gains[0], s.gains[1]} {}
        models::Kr2bModel* models[2];
        double* const* channels[2];
        double* targets[2];
        const double* reductions[2];
        const double* gains[2];
    };

    // A stage's reduction from its two models' under the model crossfade m and enable crossfade e.
    static double stageReduction(double e, double m, double first, double second) {
        return e * (first + (second - first) * m);
    }
    StageScratch& scratch(Stage stage) { return stage == Stage::Left ? leftScratch_ : kr2bScratch_; }
    LinearRamp& enableRamp(Stage stage) { return stage == Stage::Left ? leftEnable_ : kr2bEnable_; }
    dsp::ReductionDetector& detector(Stage stage, int model);
    // The measurement in two halves around the sidechain filters, which the caller runs (beside
    // those of other stages): startMeasure adds its filters to `filters`.
    void startMeasure(const StagePass& pass, int channels, dsp::BiquadBank::Job* filters, int& filterCount);
    static SubBlockBuffer* keyedInput(const StagePass& pass, StageScratch& s, int channels);
    void finishMeasure(const StagePass& pass, int channels);
    double apply(const StagePass& pass, int channels);
    void colourLeftModels(SubBlockBuffer& x, StageScratch& s, int channels, int frames);
    double modelCrossfade(LinearRamp& ramp, SubBlockBuffer& x, const SubBlockBuffer& alternative, int channels,
                          int frames);
    double enableCrossfade(LinearRamp& ramp, SubBlockBuffer& x, const SubBlockBuffer& input, int channels, int frames);

    models::Kr40Model kr40_;
    models::KrxtModel krxt_;
    models::Kr2bModel kr2bComp_;
    models::Kr2bModel kr2bLimit_;
    LinearRamp leftEnable_{1.0, 1.0};
    LinearRamp kr2bEnable_{1.0, 1.0};
    LinearRamp leftModel_{0.0, 0.0};  // 0 = KR-40, 1 = KR-XT
    LinearRamp kr2bMode_{0.0, 0.0};   // 0 = "Comp", 1 = "Limit"
    StageScratch leftScratch_;
    StageScratch kr2bScratch_;
    // Each stage's memory size after its last run: left, KR-2B.
    std::array<double, 2> memorySizes_{};
};

}  // namespace engine
