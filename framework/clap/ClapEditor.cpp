#include "framework/clap/ClapEditor.h"

#include "framework/Guarded.h"
#include "framework/graphics/x11/X11Window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace framework::clap {

namespace abi = ::clap;

HostEventLoop::~HostEventLoop() {
    while (!entries_.empty())
        Stop(entries_.begin()->first);
}

bool HostEventLoop::usable() const {
    return timers_ && timers_->register_timer && timers_->unregister_timer && descriptors_ &&
           descriptors_->register_fd && descriptors_->unregister_fd;
}

EventLoop::Registration HostEventLoop::WatchDescriptor(int fd, std::function<void()> action) {
    if (!usable() || !descriptors_->register_fd(host_, fd, abi::CLAP_POSIX_FD_READ | abi::CLAP_POSIX_FD_ERROR))
        return 0;
    const Registration registration = next_++;
    entries_[registration] = {false, abi::CLAP_INVALID_ID, fd, std::move(action)};
    return registration;
}

EventLoop::Registration HostEventLoop::StartTimer(unsigned milliseconds, std::function<void()> action) {
    abi::clap_id timer = abi::CLAP_INVALID_ID;
    if (!usable() || !timers_->register_timer(host_, milliseconds, &timer)) return 0;
    const Registration registration = next_++;
    entries_[registration] = {true, timer, -1, std::move(action)};
    return registration;
}

void HostEventLoop::Stop(Registration registration) {
    const auto found = entries_.find(registration);
    if (found == entries_.end()) return;
    const Entry entry = std::move(found->second);
    entries_.erase(found);
    if (entry.isTimer)
        timers_->unregister_timer(host_, entry.timer);
    else
        descriptors_->unregister_fd(host_, entry.fd);
}

bool HostEventLoop::onTimer(abi::clap_id timer) {
    for (auto& [registration, entry] : entries_)
        if (entry.isTimer && entry.timer == timer) {
            // A copy: the action may stop its own registration. A turn that fails is dropped; no
            // exception reaches the host.
            const std::function<void()>& registered = entry.action;
            guarded([&registered] {
                const std::function<void()> action = registered;
                action();
            });
            return true;
        }
    return false;
}

bool HostEventLoop::onDescriptor(int fd) {
    for (auto& [registration, entry] : entries_)
        if (!entry.isTimer && entry.fd == fd) {
            const std::function<void()>& registered = entry.action;
            guarded([&registered] {
                const std::function<void()> action = registered;
                action();
            });
            return true;
        }
    return false;
}

ClapEditor::ClapEditor(PluginBase& plugin, const abi::clap_host_t* host, const abi::clap_host_gui_t* hostGui,
                       HostEventLoop& loop)
    : host_(host), hostGui_(hostGui), loop_(loop), view_(
                                                       plugin, [&plugin] { plugin.RunIdleTick(); }, *this) {}

ClapEditor::~ClapEditor() { view_.Close(); }

bool ClapEditor::setParent(unsigned long window) {
    if (window == 0 || view_.IsOpen()) return false;
    // The parent is the host's window ID, handed to the platform window as its parent handle.
    return view_.Open(reinterpret_cast<void*>(static_cast<uintptr_t>(window)), std::make_unique<X11Window>(loop_),
                      loop_);
}

bool ClapEditor::setScale(double scale) {
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    view_.SetContentScale(static_cast<float>(scale));
    return true;
}

bool ClapEditor::size(uint32_t& width, uint32_t& height) {
    const EditorView::Size reported = view_.ReportSize();
    if (reported.width <= 0 || reported.height <= 0) return false;
    width = static_cast<uint32_t>(reported.width);
    height = static_cast<uint32_t>(reported.height);
    return true;
}

void ClapEditor::adjust(uint32_t& width, uint32_t& height) {
    int w = static_cast<int>(std::min<uint32_t>(width, std::numeric_limits<int>::max()));
    int h = static_cast<int>(std::min<uint32_t>(height, std::numeric_limits<int>::max()));
    view_.ConstrainSize(w, h);
    width = static_cast<uint32_t>(std::max(w, 0));
    height = static_cast<uint32_t>(std::max(h, 0));
}

bool ClapEditor::setSize(uint32_t width, uint32_t height) {
    uint32_t w = width;
    uint32_t h = height;
    adjust(w, h);
    if (w == 0 || h == 0) return false;
    view_.SetHostSize(static_cast<int>(w), static_cast<int>(h));
    return w == width && h == height;
}

// A host that accepts need not call set_size afterwards, so the view takes the size at once.
bool ClapEditor::RequestHostResize(int width, int height) {
    if (!hostGui_ || !hostGui_->request_resize ||
        !hostGui_->request_resize(host_, static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
        return false;
    view_.SetHostSize(width, height);
    return true;
}

}  // namespace framework::clap
