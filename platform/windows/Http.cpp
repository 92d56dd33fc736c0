#include "platform/Http.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr wchar_t kUserAgent[] = L"Moorbeckle plug-in";
constexpr wchar_t kAcceptHeader[] = L"Accept: application/json\r\n";
// Addresses whose host or path would not fit these buffers are refused.
constexpr DWORD kHostChars = 256;
constexpr DWORD kPathChars = 2048;

std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

struct Address {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;
};

std::optional<Address> splitAddress(const std::string& url) {
    const std::wstring wide = wideFromUtf8(url);
    if (wide.empty()) return std::nullopt;
    std::vector<wchar_t> host(kHostChars), path(kPathChars);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = kHostChars;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = kPathChars;
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    if (parts.dwHostNameLength == 0) return std::nullopt;
    Address address{parts.nScheme == INTERNET_SCHEME_HTTPS, std::wstring(host.data(), parts.dwHostNameLength),
                    parts.nPort, std::wstring(path.data(), parts.dwUrlPathLength)};
    if (address.path.empty()) address.path = L"/";
    return address;
}

// Closes a WinHTTP handle on every path out of a function.
struct InternetDeleter {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

// What WinHTTP's callbacks report for the one operation in flight. WinHTTP may still call back
// after the request was abandoned (a stop, the deadline) until it announces the request handle's
// closing, so the exchange belongs to the caller and to WinHTTP together: WinHTTP's share is
// dropped by that last callback.
struct Exchange {
    Exchange() : completed(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Exchange() {
        if (completed != nullptr) ::CloseHandle(completed);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    HANDLE completed;          // set after each reported completion
    DWORD what = 0;            // the completion reported (WINHTTP_CALLBACK_STATUS_...)
    DWORD bytes = 0;           // bytes available or read
    std::vector<char> buffer;  // the read in flight writes here, so it lives as long as the exchange
};

// [a WinHTTP worker thread, or the caller's thread inside a WinHTTP call]
void CALLBACK onRequestStatus(HINTERNET, DWORD_PTR context, DWORD what, LPVOID information, DWORD length) {
    auto* share = reinterpret_cast<std::shared_ptr<Exchange>*>(context);
    if (share == nullptr) return;
    if (what == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete share;
        return;
    }
    Exchange& exchange = **share;
    switch (what) {
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        exchange.bytes = *static_cast<const DWORD*>(information);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        exchange.bytes = length;
        break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        break;
    default:
        return;
    }
    exchange.what = what;
    ::SetEvent(exchange.completed);
}

// Drives one request in WinHTTP's asynchronous mode, so a stop or the deadline ends the wait at
// once: a synchronous call cannot be woken, whatever happens to its handles.
class Transfer {
public:
    Transfer(HINTERNET request, std::shared_ptr<Exchange> exchange, std::chrono::steady_clock::time_point deadline,
             const StopSignal* stop)
        : request_(request), exchange_(std::move(exchange)), deadline_(deadline), stop_(stop) {}

    std::optional<HttpResult> run() {
        if (!::WinHttpSendRequest(request_, kAcceptHeader, static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !awaitCompletion(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE))
            return std::nullopt;
        if (!::WinHttpReceiveResponse(request_, nullptr) || !awaitCompletion(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE))
            return std::nullopt;
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!::WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
            status == 0)
            return std::nullopt;

        HttpResult result{static_cast<int32_t>(status), {}};
        for (;;) {
            if (!::WinHttpQueryDataAvailable(request_, nullptr) ||
                !awaitCompletion(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE))
                return std::nullopt;
            const DWORD available = exchange_->bytes;
            if (available == 0) return isWhole(result.body) ? std::optional(std::move(result)) : std::nullopt;
            // A body over the limit is abandoned, not cut short.
            if (result.body.size() + available > kMaxHttpBodyBytes) return std::nullopt;
            exchange_->buffer.resize(available);
            if (!::WinHttpReadData(request_, exchange_->buffer.data(), available, nullptr) ||
                !awaitCompletion(WINHTTP_CALLBACK_STATUS_READ_COMPLETE))
                return std::nullopt;
            const DWORD read = std::min(exchange_->bytes, available);
            result.body.append(exchange_->buffer.data(), read);
        }
    }

private:
    // WinHTTP reports the end of a connection closed before the announced length as the body's end.
    bool isWhole(const std::string& body) const {
        DWORD announced = 0;
        DWORD size = sizeof announced;
        if (!::WinHttpQueryHeaders(request_, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX))
            return true;  // no length announced: the body ends with the connection
        return body.size() == announced;
    }

    // Waits for the completion of the operation just started. False on an error, a stop or the deadline.
    bool awaitCompletion(DWORD expected) {
        HANDLE waits[2] = {exchange_->completed, stop_ != nullptr ? static_cast<HANDLE>(stop_->event()) : nullptr};
        const DWORD count = waits[1] != nullptr ? 2 : 1;
        // Without a stop event, waits come back every so often to look at the flag.
        constexpr auto kLongestWait = std::chrono::milliseconds(100);
        for (;;) {
            if (stop_ != nullptr && stop_->raised()) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const auto wait = count == 2 ? left : std::min(left, kLongestWait);
            const DWORD woken = ::WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(wait.count()));
            if (woken == WAIT_OBJECT_0) return exchange_->what == expected;
            if (woken != WAIT_TIMEOUT && woken != WAIT_OBJECT_0 + 1) return false;
        }
    }

    HINTERNET request_;
    std::shared_ptr<Exchange> exchange_;
    std::chrono::steady_clock::time_point deadline_;
    const StopSignal* stop_;
};

Internet openSession(DWORD timeoutMs) {
    // The automatic proxy (the system's settings and discovery) where WinHTTP knows it, else the
    // default configuration of older systems.
    Internet session(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session)
        session.reset(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return session;
    const int timeout = static_cast<int>(timeoutMs);
    ::WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
    return session;
}

}  // namespace

StopSignal::StopSignal() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopSignal::~StopSignal() {
    if (event_ != nullptr) ::CloseHandle(event_);
}

void StopSignal::raise() {
    raised_.store(true);
    if (event_ != nullptr) ::SetEvent(event_);
}

HttpResult httpGet(const std::string& url, int timeoutSeconds, const StopSignal* stop) {
    if (stop != nullptr && stop->raised()) return {};
    const std::optional<Address> address = splitAddress(url);
    if (!address) return {};

    // A time-out of 0 would mean "none"; a call must always end.
    const int timeout = std::max(timeoutSeconds, 1);
    const auto timeoutMs = static_cast<DWORD>(timeout * 1000);
    const Internet session = openSession(timeoutMs);
    if (!session) return {};
    const Internet connection(::WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
    if (!connection) return {};
    const Internet request(::WinHttpOpenRequest(connection.get(), L"GET", address->path.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                address->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return {};

    DWORD option = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &option, sizeof option);
    option = WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &option, sizeof option);
    // The session's receive time-out does not bound the wait for the response's headers everywhere
    // (Wine waits on a silent server for minutes); this one does.
    option = timeoutMs;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &option, sizeof option);

    auto exchange = std::make_shared<Exchange>();
    if (exchange->completed == nullptr) return {};
    if (::WinHttpSetStatusCallback(request.get(), onRequestStatus,
                                   WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                   0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return {};
    // WinHTTP's share, given back by the callback that announces the request handle's closing.
    auto* share = new std::shared_ptr<Exchange>(exchange);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
    if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        delete share;
        return {};
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    std::optional<HttpResult> result = Transfer(request.get(), exchange, deadline, stop).run();
    return result ? std::move(*result) : HttpResult{};
}

}  // namespace platform
