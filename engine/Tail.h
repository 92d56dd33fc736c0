#pragma once

namespace engine {

// [any thread] How long the engine's output may ring after its input fell silent at this rate:
// the time the slowest filter memory of any chain (the KR-XT colour EQ's real pole near 1, then
// the 5 Hz DC blockers) takes to fall by 120 dB.
double ringSeconds(double sampleRate);

}  // namespace engine
