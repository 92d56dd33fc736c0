#pragma once

#include <new>
#include <type_traits>

namespace framework {

// Runs the body of an entry point that a host calls through a plug-in interface and that can throw
// (allocate, or call into the plug-in or the editor). No exception may cross the binary interface,
// so the host gets `failed` instead, or `outOfMemory` where the interface tells that failure
// apart. [any thread]
template <class Call, class Result = std::invoke_result_t<Call&>>
Result guarded(Call&& call, std::type_identity_t<Result> failed, std::type_identity_t<Result> outOfMemory) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (...) {
        return failed;
    }
}

template <class Call, class Result = std::invoke_result_t<Call&>>
Result guarded(Call&& call, std::type_identity_t<Result> failed) noexcept {
    return guarded(call, failed, failed);
}

// An entry point with nothing to report drops the failure; its next call runs as usual.
template <class Call>
requires std::is_void_v<std::invoke_result_t<Call&>>
void guarded(Call&& call) noexcept {
    try {
        call();
    } catch (...) {
    }
}

}  // namespace framework
