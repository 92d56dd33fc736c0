#include "EditorFrame.h"

#include <poll.h>

namespace editorhost {

vst3::tresult EditorFrame::queryInterface(const vst3::TUID iid, void** object) {
    if (vst3::FUnknown::iid.matches(iid) || vst3::IPlugFrame::iid.matches(iid))
        *object = static_cast<vst3::IPlugFrame*>(this);
    else if (offersRunLoop_ && vst3::Linux::IRunLoop::iid.matches(iid))
        *object = static_cast<vst3::Linux::IRunLoop*>(this);
    else {
        *object = nullptr;
        return vst3::kNoInterface;
    }
    addRef();
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) {
    resizeRequests.push_back(*newSize);
    vst3::ViewRect rect = *newSize;
    return view->onSize(&rect);
}

vst3::tresult EditorFrame::registerEventHandler(vst3::Linux::IEventHandler* handler, vst3::Linux::FileDescriptor fd) {
    handler->addRef();
    handlers_[handler] = fd;
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::unregisterEventHandler(vst3::Linux::IEventHandler* handler) {
    if (handlers_.erase(handler) == 0) return vst3::kInvalidArgument;
    handler->release();
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval milliseconds) {
    handler->addRef();
    timers_[handler] = {milliseconds, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)};
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::unregisterTimer(vst3::Linux::ITimerHandler* handler) {
    if (timers_.erase(handler) == 0) return vst3::kInvalidArgument;
    handler->release();
    return vst3::kResultOk;
}

void EditorFrame::pump(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        // Copies: a callback may unregister itself.
        const auto handlers = handlers_;
        std::vector<pollfd> fds;
        for (const auto& [handler, fd] : handlers)
            fds.push_back({fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 2);
        size_t i = 0;
        for (const auto& [handler, fd] : handlers) {
            if ((fds[i++].revents & POLLIN) && handlers_.count(handler)) handler->onFDIsSet(fd);
        }
        const auto now = std::chrono::steady_clock::now();
        const auto timers = timers_;
        for (const auto& [handler, timer] : timers) {
            if (now < timer.due || !timers_.count(handler)) continue;
            timers_[handler].due = now + std::chrono::milliseconds(timer.interval);
            handler->onTimer();
        }
    }
}

}  // namespace editorhost
