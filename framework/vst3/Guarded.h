#pragma once

#include "framework/Guarded.h"
#include "vst3/base.h"

#include <concepts>
#include <type_traits>

namespace framework {

// A VST3 entry point's guard: memory running out is kOutOfMemory, any other failure
// kInternalError. [any thread]
template <class Call>
requires std::convertible_to<std::invoke_result_t<Call&>, vst3::tresult> vst3::tresult guarded(Call&& call)
noexcept { return guarded<Call&, vst3::tresult>(call, vst3::kInternalError, vst3::kOutOfMemory); }

}  // namespace framework
