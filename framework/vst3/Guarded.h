#pragma once

#include "vst3/base.h"

#include <new>

namespace framework {

// Runs the body of a VST3 entry point that can throw (allocate, or call into the plug-in or the
// editor): an exception must never cross the binary interface, so the host gets a result
// instead. [any thread]
template <class Call>
vst3::tresult guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return vst3::kOutOfMemory;
    } catch (...) {
        return vst3::kInternalError;
    }
}

}  // namespace framework
