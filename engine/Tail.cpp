#include "engine/Tail.h"

#include "engine/dsp/BiquadBank.h"
#include "engine/dsp/FirstOrder.h"
#include "engine/models/KrxtConstants.h"

#include <algorithm>
#include <cmath>

namespace engine {

double ringSeconds(double sampleRate) {
    dsp::BiquadBank colourEq;
    colourEq.designPeaking(models::krxt::kEqHz, models::krxt::kEqGainDb, models::krxt::kEqQ, sampleRate);
    const double slowestRadius =
        std::max(colourEq.slowestPoleRadius(), dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate));
    if (!(slowestRadius > 0.0 && slowestRadius < 1.0)) return 0.0;
    // A memory scaled by r each sample has fallen by 120 dB after ln(10^6) / -ln(r) samples.
    return std::log(1e6) / -std::log(slowestRadius) / sampleRate;
}

}  // namespace engine
