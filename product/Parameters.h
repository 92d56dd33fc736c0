#pragma once

#include "framework/Parameter.h"

#include <array>
#include <optional>
#include <string_view>

namespace product {

// The plug-in's parameters. Indices are fixed: they are also the VST3 parameter IDs and the
// order of the values in the state chunk.
enum ParamIndex : int {
    kInput,
    kDrive,
    kRatio,
    kAttack,
    kRelease,
    kLeftBypass,
    kPeakReduction,
    kKr2bBypass,
    kOrder,
    kOutput,
    kBypass,
    kAutoGain,
    kLeftModel,
    kXtRatio,
    kXtDrive,
    kXtAttack,
    kXtRelease,
    kXtDistortion,
    kXtSaturation,
    kXtWarmth,
    kMix,
    kKr2bMode,
    kKey,
    kNumParams
};

// The one table of parameter declarations, in index order.
const std::array<framework::Parameter::Declaration, kNumParams>& parameterTable();

}  // namespace product
