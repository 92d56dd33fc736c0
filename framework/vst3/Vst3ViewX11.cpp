// The VST3 view's platform on Linux: an X11 window whose connection and timers the host's run
// loop (the frame's IRunLoop) serves.
#include "framework/graphics/x11/X11Window.h"
#include "framework/vst3/RunLoop.h"
#include "framework/vst3/Vst3ViewPlatform.h"

#include <map>

namespace framework {

namespace {

// The host's run loop as the editor's event loop: each registration is a RunLoopHandler that
// forgets its action when stopped, since hosts may still call it.
class Vst3RunLoop final : public EventLoop {
public:
    // Takes the reference.
    explicit Vst3RunLoop(vst3::Linux::IRunLoop* runLoop) : runLoop_(runLoop) {}
    ~Vst3RunLoop() override {
        while (!handlers_.empty())
            Stop(handlers_.begin()->first);
        runLoop_->release();
    }
    Vst3RunLoop(const Vst3RunLoop&) = delete;
    Vst3RunLoop& operator=(const Vst3RunLoop&) = delete;

    Registration WatchDescriptor(int fd, std::function<void()> action) override {
        return add(std::move(action), false,
                   [&](RunLoopHandler* handler) { return runLoop_->registerEventHandler(handler, fd); });
    }
    Registration StartTimer(unsigned milliseconds, std::function<void()> action) override {
        return add(std::move(action), true,
                   [&](RunLoopHandler* handler) { return runLoop_->registerTimer(handler, milliseconds); });
    }
    void Stop(Registration registration) override {
        const auto found = handlers_.find(registration);
        if (found == handlers_.end()) return;
        auto [handler, isTimer] = found->second;
        handlers_.erase(found);
        handler->disconnect();
        if (isTimer)
            runLoop_->unregisterTimer(handler);
        else
            runLoop_->unregisterEventHandler(handler);
        handler->release();
    }

private:
    template <class Register>
    Registration add(std::function<void()> action, bool isTimer, Register registerWithHost) {
        auto* handler = new RunLoopHandler(std::move(action));
        // Kept, like the handler's own reference, whatever the host answers: a host may hold on
        // to a handler it refused.
        const Registration registration = next_++;
        try {
            handlers_[registration] = {handler, isTimer};
        } catch (...) {
            handler->release();  // memory ran out before the handler was kept
            throw;
        }
        registerWithHost(handler);
        return registration;
    }

    vst3::Linux::IRunLoop* runLoop_;
    Registration next_ = 1;
    std::map<Registration, std::pair<RunLoopHandler*, bool>> handlers_;  // the handler; whether a timer
};

class X11ViewPlatform final : public Vst3ViewPlatform {
public:
    explicit X11ViewPlatform(vst3::Linux::IRunLoop* runLoop) : loop_(runLoop) {}

    EventLoop& Loop() override { return loop_; }
    std::unique_ptr<PlatformWindow> MakeWindow() override { return std::make_unique<X11Window>(loop_); }

private:
    Vst3RunLoop loop_;
};

}  // namespace

const char* const Vst3ViewPlatform::kType = vst3::kPlatformTypeX11EmbedWindowID;

std::unique_ptr<Vst3ViewPlatform> Vst3ViewPlatform::Open(vst3::IPlugFrame* frame) {
    vst3::Linux::IRunLoop* runLoop = nullptr;
    if (!frame ||
        frame->queryInterface(vst3::Linux::IRunLoop::iid.bytes, reinterpret_cast<void**>(&runLoop)) !=
            vst3::kResultOk ||
        !runLoop)
        return nullptr;
    return std::make_unique<X11ViewPlatform>(runLoop);
}

}  // namespace framework
