#include "platform/Http.h"

#include <curl/curl.h>

#include <algorithm>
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
template <typename T> using CurlPtr = std::unique_ptr<T, CurlDeleter>;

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

} // namespace

HttpResult httpGet(const std::string& url, int timeoutSeconds) {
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
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpBodyBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    if (curl_easy_perform(handle) != CURLE_OK) return {};
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) return {};
    return HttpResult{static_cast<int32_t>(status), std::move(sink.body)};
}

} // namespace platform
