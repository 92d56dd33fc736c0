#pragma once

#include "engine/EngineParams.h"
#include "tests/engine/reference/Kr2bModel.h"
#include "tests/engine/reference/Kr40Model.h"
#include "tests/engine/reference/KrxtModel.h"
#include "tests/engine/reference/Ramps.h"
#include "tests/engine/reference/SubBlock.h"

namespace reference {

using engine::EngineParams;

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

    // [audio thread] Runs the left stage and then the KR-2B stage on x in place.
    StageReductions runLeftFirst(SubBlockBuffer& x, int channels, int frames, DriveGains drive);
    // [audio thread] Runs the KR-2B stage and then the left stage on x in place.
    StageReductions runKr2bFirst(SubBlockBuffer& x, int channels, int frames, DriveGains drive);

    // [audio thread] Static reduction estimates for the auto gain.
    double estimateLeftReductionDb(const EngineParams& params, double levelDb) const;
    double estimateKr2bReductionDb(const EngineParams& params, double levelDb) const;

private:
    double runLeftStage(SubBlockBuffer& x, int channels, int frames, DriveGains drive);
    double runKr2bStage(SubBlockBuffer& x, int channels, int frames);
    double modelCrossfade(LinearRamp& ramp, SubBlockBuffer& x, int channels, int frames);
    double enableCrossfade(LinearRamp& ramp, SubBlockBuffer& x, int channels, int frames);

    models::Kr40Model kr40_;
    models::KrxtModel krxt_;
    models::Kr2bModel kr2bComp_;
    models::Kr2bModel kr2bLimit_;
    LinearRamp leftEnable_{1.0, 1.0};
    LinearRamp kr2bEnable_{1.0, 1.0};
    LinearRamp leftModel_{0.0, 0.0};  // 0 = KR-40, 1 = KR-XT
    LinearRamp kr2bMode_{0.0, 0.0};   // 0 = "Comp", 1 = "Limit"
    SubBlockBuffer stageInput_;
    SubBlockBuffer alternative_;
};

}  // namespace reference
