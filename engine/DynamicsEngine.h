#pragma once

#include "engine/EngineParams.h"

namespace engine {

// The two-stage dynamics chain of one plug-in instance. Owned by the instance; every call but the
// reports comes from the audio thread.
class DynamicsEngine {
public:
    // [audio thread] Prepares for a sample rate and puts every stage at rest.
    void reset(double sampleRate);
    // [audio thread] Takes the parameter snapshot for the next block.
    void updateParameters(const EngineParams& params);
    // [audio thread] Processes one host block; inputs may equal outputs.
    void process(const double* const* inputs, double* const* outputs, int channels, int frames);

    // [any thread] Largest gain reduction of the last block, in dB (0 or more).
    double leftStageReductionDb() const;
    double rightStageReductionDb() const;
    // [any thread] The make-up gain applied in the last block, in dB.
    double autoGainDb() const;

private:
    EngineParams params_{};
};

} // namespace engine
