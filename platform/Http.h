#pragma once

// A blocking HTTP(S) GET for small JSON documents: one time-out for the whole request, no
// redirects, no cookies, "Accept: application/json", and a hard limit on the body.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A body larger than this abandons the response.
inline constexpr std::size_t kMaxHttpBodyBytes = 65536;

struct HttpResult {
    int32_t status = 0; // the response's status code; 0 when no complete response arrived
    std::string body;   // empty whenever status is 0
};

// [any thread] Blocks until the response is complete, a step fails, or timeoutSeconds have passed
// (name resolution, connecting, sending and receiving together). Any status code is returned
// unchanged with its body; every failure gives status 0 and an empty body. TLS certificates are
// checked as the system's TLS library does by default; proxies come from the usual environment
// variables (http_proxy, https_proxy, no_proxy).
HttpResult httpGet(const std::string& url, int timeoutSeconds);

} // namespace platform
