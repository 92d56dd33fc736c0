#include "tests/support/LoopbackHttpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace testsupport {
namespace {

// The few calls whose names or flags differ between POSIX sockets and Winsock.
#ifdef _WIN32
using Native = SOCKET;
constexpr int kNoSignal = 0;
constexpr int kShutWrite = SD_SEND;
using socklen_t = int;
bool readable(Native socket, int timeoutMs) {
    WSAPOLLFD waiting{socket, POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, timeoutMs) > 0;
}
Native makeListener() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
}
Native acceptFrom(Native listener) { return ::accept(listener, nullptr, nullptr); }
void closeSocket(Native socket) { ::closesocket(socket); }
#else
using Native = int;
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
bool readable(Native socket, int timeoutMs) {
    pollfd waiting{socket, POLLIN, 0};
    return ::poll(&waiting, 1, timeoutMs) > 0;
}
Native makeListener() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
Native acceptFrom(Native listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
void closeSocket(Native socket) { ::close(socket); }
#endif
Native native(std::intptr_t socket) { return static_cast<Native>(socket); }

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::pair<std::string, std::string>> headerLines(const std::string& requestHead) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream stream(requestHead);
    std::string line;
    std::getline(stream, line);  // request line
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        lines.emplace_back(lowerCase(line.substr(0, colon)), value);
    }
    return lines;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    const Native listener = makeListener();
    listener_ = static_cast<Socket>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stopping_ = true;
    thread_.join();
    for (const Socket connection : heldConnections_)
        closeSocket(native(connection));
    closeSocket(native(listener_));
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::string LoopbackHttpServer::response(int status, const std::string& body, const std::string& extraHeaders) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
           "\r\nContent-Type: application/json\r\n" + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void LoopbackHttpServer::serve() {
    while (!stopping_) {
        if (!readable(native(listener_), 20)) continue;
        const auto connection = static_cast<Socket>(acceptFrom(native(listener_)));
        if (connection >= 0) answer(connection);
    }
}

void LoopbackHttpServer::answer(Socket connection) {
    // Clients here send GET requests without a body: the head ends at the first empty line.
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
        if (!readable(native(connection), 20)) continue;
        const auto received = ::recv(native(connection), buffer, sizeof(buffer), 0);
        if (received <= 0) break;
        head.append(buffer, static_cast<size_t>(received));
    }
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(head);
    }
    const std::optional<std::string> reply = handler_(head);
    if (!reply) {
        heldConnections_.push_back(connection);
        return;
    }
    size_t sent = 0;
    while (sent < reply->size()) {
        const auto written =
            ::send(native(connection), reply->data() + sent, static_cast<int>(reply->size() - sent), kNoSignal);
        if (written <= 0) break;
        sent += static_cast<size_t>(written);
    }
    ::shutdown(native(connection), kShutWrite);
    closeSocket(native(connection));
}

std::optional<std::string> headerValue(const std::string& requestHead, const std::string& name) {
    for (const auto& [key, value] : headerLines(requestHead)) {
        if (key == lowerCase(name)) return value;
    }
    return std::nullopt;
}

int headerCount(const std::string& requestHead, const std::string& name) {
    const auto lines = headerLines(requestHead);
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.first == lowerCase(name); }));
}

}  // namespace testsupport
