#include "platform/Http.h"

#include <curl/curl.h>
#include <proxy.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

namespace platform {
namespace {

constexpr char kUserAgent[] = "Moorbeckle plug-in";
constexpr char kAcceptHeader[] = "Accept: application/json";
// Addresses whose host or path would not fit the buffers of the original client are refused.
constexpr std::size_t kMaxHostChars = 255;
constexpr std::size_t kMaxPathChars = 2047;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* address) const { curl_url_cleanup(address); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(char* text) const { curl_free(text); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;
// CURLM is the same type as CURL to the compiler, so it gets a deleter of its own.
struct MultiDeleter {
    void operator()(CURLM* handles) const { curl_multi_cleanup(handles); }
};

// libcurl's global set-up is not safe to race; a function-local static runs it exactly once.
bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

CurlPtr<char> addressPart(CURLU* address, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(address, part, &text, 0) != CURLUE_OK) return nullptr;
    return CurlPtr<char>(text);
}

// Splits url into its parts; only http and https addresses with a host and path of sensible
// length are accepted.
CurlPtr<CURLU> splitAddress(const std::string& url) {
    CurlPtr<CURLU> address(curl_url());
    if (!address || url.empty() || curl_url_set(address.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return nullptr;
    const CurlPtr<char> scheme = addressPart(address.get(), CURLUPART_SCHEME);
    const CurlPtr<char> host = addressPart(address.get(), CURLUPART_HOST);
    const CurlPtr<char> path = addressPart(address.get(), CURLUPART_PATH);
    if (!scheme || !host || !path) return nullptr;
    const std::string_view schemeText(scheme.get());
    if (schemeText != "http" && schemeText != "https") return nullptr;
    if (std::string_view(host.get()).size() > kMaxHostChars || std::string_view(path.get()).size() > kMaxPathChars)
        return nullptr;
    return address;
}

struct BodySink {
    std::string body;
};

// Refusing the bytes (returning less than offered) makes libcurl abandon the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* userData) {
    auto& sink = *static_cast<BodySink*>(userData);
    const size_t bytes = size * count;
    if (sink.body.size() + bytes > kMaxHttpBodyBytes) return 0;
    sink.body.append(data, bytes);
    return bytes;
}

// Keeps a transfer in a multi handle for its life, and takes it out before either is cleaned up.
class Transfer {
public:
    Transfer(CURLM* handles, CURL* handle) : handles_(handles), handle_(handle) {
        added_ = curl_multi_add_handle(handles_, handle_) == CURLM_OK;
    }
    ~Transfer() {
        if (added_) curl_multi_remove_handle(handles_, handle_);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Runs the transfer to its end. False when it failed, ran past the deadline or was stopped.
    bool run(std::chrono::steady_clock::time_point deadline, const StopSignal* stop) {
        if (!added_) return false;
        // The longest single wait; it only matters where no stop descriptor exists.
        constexpr int kLongestWaitMs = 100;
        curl_waitfd wake{};
        wake.fd = stop != nullptr ? stop->descriptor() : -1;
        wake.events = CURL_WAIT_POLLIN;
        for (;;) {
            if ((stop != nullptr && stop->raised()) || std::chrono::steady_clock::now() >= deadline) return false;
            int running = 0;
            if (curl_multi_perform(handles_, &running) != CURLM_OK) return false;
            if (running == 0) break;
            if (curl_multi_poll(handles_, wake.fd >= 0 ? &wake : nullptr, wake.fd >= 0 ? 1 : 0, kLongestWaitMs,
                                nullptr) != CURLM_OK)
                return false;
        }
        int queued = 0;
        for (CURLMsg* message; (message = curl_multi_info_read(handles_, &queued)) != nullptr;)
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle_)
                return message->data.result == CURLE_OK;
        return false;
    }

private:
    CURLM* handles_;
    CURL* handle_;
    bool added_ = false;
};

// Whether the user named a proxy (or its exceptions) in the environment; libcurl reads those itself.
bool proxyFromEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

// The desktop's choice for one address (libproxy reads the desktop's settings, PAC files and WPAD).
// The resolver is made once: it loads its configuration on creation and is safe to share.
std::optional<std::string> desktopProxyFor(const std::string& url) {
    static pxProxyFactory* const resolver = px_proxy_factory_new();
    if (resolver == nullptr) return std::nullopt;
    char** answer = px_proxy_factory_get_proxies(resolver, url.c_str());
    if (answer == nullptr) return std::nullopt;
    std::vector<std::string> candidates;
    for (char** candidate = answer; *candidate != nullptr; ++candidate)
        candidates.emplace_back(*candidate);
    px_proxy_factory_free_proxies(answer);
    return proxyFromDesktopAnswer(candidates);
}

}  // namespace

StopSignal::StopSignal() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void StopSignal::raise() {
    raised_.store(true);
    if (descriptor_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(descriptor_, &one, sizeof one);
    }
}

std::optional<std::string> proxyFromDesktopAnswer(const std::vector<std::string>& candidates) {
    // The resolver's "socks" is SOCKS 5 in libcurl's words; the others are spelt alike.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSchemes{{
        {"http://", "http://"},
        {"https://", "https://"},
        {"socks://", "socks5://"},
        {"socks4://", "socks4://"},
        {"socks4a://", "socks4a://"},
        {"socks5://", "socks5://"},
    }};
    for (const std::string& candidate : candidates) {
        if (candidate == "direct://") return std::string();
        for (const auto& [theirs, ours] : kSchemes)
            if (candidate.size() > theirs.size() && candidate.starts_with(theirs))
                return std::string(ours) + candidate.substr(theirs.size());
    }
    return std::nullopt;
}

HttpResult httpGet(const std::string& url, int timeoutSeconds, const StopSignal* stop) {
    if (stop != nullptr && stop->raised()) return {};
    if (!curlReady()) return {};
    const CurlPtr<CURLU> address = splitAddress(url);
    if (!address) return {};
    const CurlPtr<CURL> request(curl_easy_init());
    const CurlPtr<curl_slist> headers(curl_slist_append(nullptr, kAcceptHeader));
    if (!request || !headers) return {};

    // A time-out of 0 means "none" to libcurl; a call must always end.
    const long timeout = std::max(timeoutSeconds, 1);
    BodySink sink;
    CURL* handle = request.get();
    curl_easy_setopt(handle, CURLOPT_CURLU, address.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeout);
    // Signals would interrupt the host's threads; the resolver honours the time-out without them.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A name lookup still running when the request ends is left to finish on its own thread,
    // instead of being waited for: a silent name server cannot hold the caller.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    if (!proxyFromEnvironment()) {
        if (const std::optional<std::string> proxy = desktopProxyFor(url))
            curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
    }
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpBodyBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const std::unique_ptr<CURLM, MultiDeleter> handles(curl_multi_init());
    if (!handles) return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    if (!Transfer(handles.get(), handle).run(deadline, stop)) return {};
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) return {};
    return HttpResult{static_cast<int32_t>(status), std::move(sink.body)};
}

}  // namespace platform
