#include "core/EngineParameters.h"

#include <algorithm>

namespace core {

using enum product::ParamIndex;

engine::EngineParams makeEngineParams(const std::array<double, kNumParams>& v) {
    auto index = [](double value) { return static_cast<int32_t>(std::clamp(static_cast<int>(value), 0, 4)); };
    auto truncatedIs = [](double value, int wanted) { return static_cast<int>(value) == wanted; };
    engine::EngineParams p;  // starts from the defaults
    p.inputDb = v[kInput];
    p.driveDb = v[kDrive];
    p.ratioIndex = index(v[kRatio]);
    p.attack = v[kAttack];
    p.release = v[kRelease];
    p.leftEnabled = v[kLeftBypass] < 0.5;
    p.peakReduction = v[kPeakReduction];
    p.kr2bEnabled = v[kKr2bBypass] < 0.5;
    p.kr2bLimit = truncatedIs(v[kKr2bMode], 1);
    p.kr2bFirst = truncatedIs(v[kOrder], 1);
    p.outputDb = v[kOutput];
    p.active = v[kBypass] < 0.5;
    p.autoGain = v[kAutoGain] >= 0.5;
    p.leftModelXt = truncatedIs(v[kLeftModel], 1);
    p.xtRatioIndex = index(v[kXtRatio]);
    p.xtDrive = v[kXtDrive];
    p.xtAttack = v[kXtAttack];
    p.xtRelease = v[kXtRelease];
    p.xtDistortion = v[kXtDistortion] >= 0.5;
    p.xtSaturation = v[kXtSaturation] >= 0.5;
    p.xtWarmth = v[kXtWarmth] >= 0.5;
    p.mix = v[kMix] / 100.0;
    p.externalKey = truncatedIs(v[kKey], 1);
    return p;
}

}  // namespace core
