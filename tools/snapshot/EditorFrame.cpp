/*
 * Implements the host side of an open VST3 editor: the frame and its Linux run loop. Event
 * handlers and timers are registered on the PollLoop and kept in maps keyed by handler, so
 * unregistering can stop them. A reference is taken on each handler the frame holds and dropped
 * again when it is unregistered. callHandlers invokes the held handlers directly, without the
 * loop.
 */
#include "EditorFrame.h"

#include <iterator>

namespace editorhost {

vst3::tresult EditorFrame::queryInterface(const vst3::TUID iid, void** object) {
    // FUnknown and IPlugFrame resolve to the same base pointer; IRunLoop is a different base
    // subobject and needs its own cast.
    if (vst3::FUnknown::iid.matches(iid) || vst3::IPlugFrame::iid.matches(iid))
        *object = static_cast<vst3::IPlugFrame*>(this);
    else if (offersRunLoop_ && vst3::Linux::IRunLoop::iid.matches(iid))
        *object = static_cast<vst3::Linux::IRunLoop*>(this);
    else {
        *object = nullptr;
        return vst3::kNoInterface;
    }
    // A successful query hands out a reference, which the caller later releases through release.
    addRef();
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) {
    resizeRequests.push_back(*newSize);
    // The view gets a copy, so onSize cannot alter the request just recorded.
    vst3::ViewRect rect = *newSize;
    return view->onSize(&rect);
}

vst3::tresult EditorFrame::registerEventHandler(vst3::Linux::IEventHandler* handler, vst3::Linux::FileDescriptor fd) {
    // The reference is taken once the registration is kept: memory failing on the way leaves none.
    const framework::EventLoop::Registration registration =
        loop_.WatchDescriptor(fd, [handler, fd] { handler->onFDIsSet(fd); });
    try {
        handlers_[handler] = {fd, registration};
    } catch (...) {
        // If storing the entry throws, the loop registration is stopped, so no callback can reach
        // a handler the frame does not hold.
        loop_.Stop(registration);
        throw;
    }
    handler->addRef();
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::unregisterEventHandler(vst3::Linux::IEventHandler* handler) {
    const auto found = handlers_.find(handler);
    // An unknown handler gets kInvalidArgument, and nothing is stopped or released.
    if (found == handlers_.end()) return vst3::kInvalidArgument;
    loop_.Stop(found->second.registration);
    handlers_.erase(found);
    // The release comes last and balances the addRef taken at registration; the handler is not
    // used after it.
    handler->release();
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval milliseconds) {
    const framework::EventLoop::Registration registration =
        loop_.StartTimer(static_cast<unsigned>(milliseconds), [handler] { handler->onTimer(); });
    try {
        timers_[handler] = registration;
    } catch (...) {
        loop_.Stop(registration);
        throw;
    }
    handler->addRef();
    return vst3::kResultOk;
}

vst3::tresult EditorFrame::unregisterTimer(vst3::Linux::ITimerHandler* handler) {
    const auto found = timers_.find(handler);
    if (found == timers_.end()) return vst3::kInvalidArgument;
    loop_.Stop(found->second);
    timers_.erase(found);
    handler->release();
    return vst3::kResultOk;
}

void EditorFrame::callHandlers() {
    // By position and looked up again each time, since a handler may unregister itself or
    // another, and copying the registrations would allocate.
    for (size_t i = 0; i < handlers_.size(); ++i) {
        // std::next walks the map from its start each time, so each lookup costs linear time in
        // the number of handlers.
        const auto& [handler, watch] = *std::next(handlers_.begin(), static_cast<std::ptrdiff_t>(i));
        handler->onFDIsSet(watch.fd);
    }
    // Timers run only after every event handler has been called.
    for (size_t i = 0; i < timers_.size(); ++i)
        std::next(timers_.begin(), static_cast<std::ptrdiff_t>(i))->first->onTimer();
}

}  // namespace editorhost
