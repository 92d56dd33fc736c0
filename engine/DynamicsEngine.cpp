#include "engine/DynamicsEngine.h"

namespace engine {

void DynamicsEngine::reset(double) {}

void DynamicsEngine::updateParameters(const EngineParams& params) { params_ = params; }

void DynamicsEngine::process(const double* const* inputs, double* const* outputs, int channels, int frames) {
    for (int channel = 0; channel < channels; ++channel) {
        if (inputs[channel] == outputs[channel]) continue;
        for (int frame = 0; frame < frames; ++frame) outputs[channel][frame] = inputs[channel][frame];
    }
}

double DynamicsEngine::leftStageReductionDb() const { return 0.0; }
double DynamicsEngine::rightStageReductionDb() const { return 0.0; }
double DynamicsEngine::autoGainDb() const { return 0.0; }

} // namespace engine
