#pragma once

#include "engine/EngineParams.h"
#include "product/Parameters.h"

#include <array>

namespace core {

// [audio thread] The engine's per-block snapshot built from the current values (plain units,
// index order).
engine::EngineParams makeEngineParams(const std::array<double, product::kNumParams>& values);

}  // namespace core
