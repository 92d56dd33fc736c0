#pragma once

// A real HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, serving one connection
// at a time on its own thread. The handler turns the request head into the raw response bytes;
// returning nothing keeps the connection open without an answer until the server stops.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackHttpServer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& requestHead)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // Every request head received so far, in order.
    std::vector<std::string> requests() const;

    // A complete response with Content-Length; extraHeaders are whole lines ending in "\r\n".
    static std::string response(int status, const std::string& body, const std::string& extraHeaders = "");

private:
    // A socket of either system: a descriptor, or a Windows SOCKET.
    using Socket = std::intptr_t;

    void serve();
    void answer(Socket connection);

    Handler handler_;
    Socket listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<Socket> heldConnections_;
    std::thread thread_;
};

// The value of the first header line called name (case-insensitive) in a request head, if any.
std::optional<std::string> headerValue(const std::string& requestHead, const std::string& name);
// How many header lines called name the request head holds.
int headerCount(const std::string& requestHead, const std::string& name);

}  // namespace testsupport
