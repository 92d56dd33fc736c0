#pragma once

#include "framework/Guarded.h"
#include "framework/graphics/EventLoop.h"
#include "vst3/gui.h"

#include <atomic>
#include <functional>
#include <utility>

namespace framework {

// One registration with a host's run loop. Hosts may call it, or keep a reference, after it was
// unregistered, so it is reference-counted on its own and forgets its action on Disconnect.
// [UI thread]
class RunLoopHandler final : public vst3::Linux::IEventHandler, public vst3::Linux::ITimerHandler {
public:
    explicit RunLoopHandler(std::function<void()> action) : action_(std::move(action)) {}
    virtual ~RunLoopHandler() = default;
    RunLoopHandler(const RunLoopHandler&) = delete;
    RunLoopHandler& operator=(const RunLoopHandler&) = delete;

    void disconnect() { action_ = nullptr; }

    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override {
        if (!object) return vst3::kInvalidArgument;
        if (vst3::FUnknown::iid.matches(iid) || vst3::Linux::IEventHandler::iid.matches(iid))
            *object = static_cast<vst3::Linux::IEventHandler*>(this);
        else if (vst3::Linux::ITimerHandler::iid.matches(iid))
            *object = static_cast<vst3::Linux::ITimerHandler*>(this);
        else {
            *object = nullptr;
            return vst3::kNoInterface;
        }
        addRef();
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return ++refCount_; }
    vst3::uint32 release() override {
        const vst3::uint32 left = --refCount_;
        if (left == 0) delete this;
        return left;
    }

    void onFDIsSet(vst3::Linux::FileDescriptor) override { run(); }
    void onTimer() override { run(); }

private:
    // The host's run loop calls in through the binary interface, which no exception may cross:
    // a tick that throws is dropped and the next one runs as usual.
    void run() noexcept {
        guarded([this] {
            if (action_) action_();
        });
    }

    std::atomic<vst3::uint32> refCount_{1};
    std::function<void()> action_;
};

}  // namespace framework
