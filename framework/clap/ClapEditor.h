#pragma once

// The CLAP editor: the gui extension over the platform-neutral EditorView in an X11 window, with
// the host's main-thread timers and file-descriptor watches as its event loop. Internal to the
// CLAP wrapper. Every call runs on the host's [main thread].

#include "clap/extensions.h"
#include "clap/gui.h"
#include "framework/PluginBase.h"
#include "framework/graphics/EditorView.h"
#include "framework/graphics/EventLoop.h"

#include <functional>
#include <map>
#include <memory>

namespace framework::clap {

// The host's timer-support and posix-fd-support as the editor's event loop: no thread of ours.
class HostEventLoop final : public EventLoop {
public:
    HostEventLoop(const ::clap::clap_host_t* host, const ::clap::clap_host_timer_support_t* timers,
                  const ::clap::clap_host_posix_fd_support_t* descriptors)
        : host_(host), timers_(timers), descriptors_(descriptors) {}
    ~HostEventLoop() override;
    HostEventLoop(const HostEventLoop&) = delete;
    HostEventLoop& operator=(const HostEventLoop&) = delete;

    // Whether the host offers what an editor needs.
    bool usable() const;

    Registration WatchDescriptor(int fd, std::function<void()> action) override;
    Registration StartTimer(unsigned milliseconds, std::function<void()> action) override;
    void Stop(Registration registration) override;

    // The host's calls: true when the timer or descriptor is one of ours.
    bool onTimer(::clap::clap_id timer);
    bool onDescriptor(int fd);

private:
    struct Entry {
        bool isTimer;
        ::clap::clap_id timer;  // the host's ID, for a timer
        int fd;                 // for a descriptor watch
        std::function<void()> action;
    };

    const ::clap::clap_host_t* host_;
    const ::clap::clap_host_timer_support_t* timers_;
    const ::clap::clap_host_posix_fd_support_t* descriptors_;
    Registration next_ = 1;
    std::map<Registration, Entry> entries_;
};

// The open (or created, not yet parented) editor of one instance.
class ClapEditor final : private ViewHost {
public:
    ClapEditor(PluginBase& plugin, const ::clap::clap_host_t* host, const ::clap::clap_host_gui_t* hostGui,
               HostEventLoop& loop);
    ~ClapEditor() override;
    ClapEditor(const ClapEditor&) = delete;
    ClapEditor& operator=(const ClapEditor&) = delete;

    bool setParent(unsigned long window);
    bool isOpen() const { return view_.IsOpen(); }
    bool setScale(double scale);
    bool size(uint32_t& width, uint32_t& height);
    void adjust(uint32_t& width, uint32_t& height);
    bool setSize(uint32_t width, uint32_t height);

private:
    bool RequestHostResize(int width, int height) override;

    const ::clap::clap_host_t* host_;
    const ::clap::clap_host_gui_t* hostGui_;
    HostEventLoop& loop_;
    EditorView view_;
};

}  // namespace framework::clap
