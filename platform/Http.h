#pragma once

// A blocking HTTP(S) GET for small JSON documents: one time-out for the whole request, no
// redirects, no cookies, "Accept: application/json", a hard limit on the body, and a stop signal
// that abandons the request from another thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A body larger than this abandons the response.
inline constexpr std::size_t kMaxHttpBodyBytes = 65536;

struct HttpResult {
    int32_t status = 0;  // the response's status code; 0 when no complete response arrived
    std::string body;    // empty whenever status is 0
};

// Raised once by one thread, seen by requests on another: a request in flight ends within a few
// milliseconds of raise(), in every phase including name resolution, and later requests fail at
// once. [any thread]
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const { return raised_.load(); }
#ifdef _WIN32
    // An event handle, signalled when raised, for waits on handles; null when the system gave
    // none, and then waits poll raised() instead.
    void* event() const { return event_; }
#else
    // Becomes readable when raised, for waits on descriptors; -1 when the system gave none, and
    // then waits poll raised() instead.
    int descriptor() const { return descriptor_; }
#endif

private:
    std::atomic<bool> raised_{false};
#ifdef _WIN32
    void* event_;
#else
    int descriptor_;
#endif
};

// [any thread] Blocks until the response is complete, a step fails, stop is raised, or
// timeoutSeconds have passed (name resolution, connecting, sending and receiving together). Any
// status code is returned unchanged with its body; every failure gives status 0 and an empty body.
// TLS certificates are checked as the system's TLS library does by default. Linux: the proxy is the
// one the usual environment variables (http_proxy, https_proxy, all_proxy, no_proxy) name when any
// is set, else the one the desktop's proxy settings choose for this address. Windows: WinHTTP's
// automatic proxy (the system's settings and proxy discovery).
HttpResult httpGet(const std::string& url, int timeoutSeconds, const StopSignal* stop = nullptr);

#ifndef _WIN32
// The proxy for libcurl from the desktop resolver's answer for one address (its list of
// candidates, best first, such as "direct://" or "http://proxy:3128"): "" for a direct
// connection, the first candidate libcurl can speak, or nothing when none is usable.
std::optional<std::string> proxyFromDesktopAnswer(const std::vector<std::string>& candidates);
#endif

}  // namespace platform
