#include "platform/Http.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include "tests/support/Program.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

using platform::proxyFromDesktopAnswer;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;
#endif

using platform::httpGet;
using platform::HttpResult;
using platform::kMaxHttpBodyBytes;
using platform::StopSignal;
using testsupport::headerCount;
using testsupport::headerValue;
using testsupport::LoopbackHttpServer;

namespace {

constexpr int kTimeoutSeconds = 5;

LoopbackHttpServer::Handler always(const std::string& reply) {
    return [reply](const std::string&) { return reply; };
}

void expectFailure(const HttpResult& result) {
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.body.empty());
}

TEST(HttpGet, ReturnsStatusAndBodyAndSendsOnlyTheExpectedHeaders) {
    const std::string feed = R"({"orvalline":{"version":"0.13.0","page":"/orvalline"}})";
    LoopbackHttpServer server(always(LoopbackHttpServer::response(200, feed)));

    const HttpResult result = httpGet(server.url("/orvalline/updates.json"), kTimeoutSeconds);

    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, feed);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("GET /orvalline/updates.json HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(headerCount(request, "Accept"), 1);
    EXPECT_EQ(headerValue(request, "Accept"), "application/json");
    EXPECT_EQ(headerValue(request, "User-Agent"), "Moorbeckle plug-in");
    EXPECT_EQ(headerCount(request, "Cookie"), 0);
    EXPECT_EQ(headerCount(request, "Accept-Encoding"), 0);
}

TEST(HttpGet, ReturnsErrorStatusesWithTheirBody) {
    for (const int status : {404, 503}) {
        LoopbackHttpServer server(always(LoopbackHttpServer::response(status, "{\"error\":\"missing\"}")));
        const HttpResult result = httpGet(server.url("/updates.json"), kTimeoutSeconds);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.body, "{\"error\":\"missing\"}");
    }
}

TEST(HttpGet, DoesNotFollowRedirects) {
    std::string location;
    LoopbackHttpServer server([&location](const std::string& request) -> std::optional<std::string> {
        if (request.rfind("GET /moved", 0) == 0) return LoopbackHttpServer::response(200, "{}");
        return LoopbackHttpServer::response(301, "moved", "Location: " + location + "\r\n");
    });
    location = server.url("/moved");

    const HttpResult result = httpGet(server.url("/updates.json"), kTimeoutSeconds);

    EXPECT_EQ(result.status, 301);
    EXPECT_EQ(result.body, "moved");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpGet, KeepsNoCookiesBetweenCalls) {
    LoopbackHttpServer server(
        always(LoopbackHttpServer::response(200, "{}", "Set-Cookie: session=secret; Path=/\r\n")));

    EXPECT_EQ(httpGet(server.url("/updates.json"), kTimeoutSeconds).status, 200);
    EXPECT_EQ(httpGet(server.url("/updates.json"), kTimeoutSeconds).status, 200);

    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(headerCount(server.requests()[1], "Cookie"), 0);
}

TEST(HttpGet, AbandonsBodiesOverTheLimit) {
    const struct {
        size_t size;
        bool withLength;  // without Content-Length the body ends when the server closes
        bool accepted;
    } cases[] = {
        {kMaxHttpBodyBytes, true, true},       {kMaxHttpBodyBytes + 1, true, false},  {kMaxHttpBodyBytes, false, true},
        {kMaxHttpBodyBytes + 1, false, false}, {4 * kMaxHttpBodyBytes, false, false},
    };
    for (const auto& c : cases) {
        const std::string body(c.size, 'x');
        const std::string reply =
            c.withLength ? LoopbackHttpServer::response(200, body)
                         : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body;
        LoopbackHttpServer server(always(reply));

        const HttpResult result = httpGet(server.url("/updates.json"), kTimeoutSeconds);

        SCOPED_TRACE(testing::Message() << c.size << " bytes, Content-Length " << c.withLength);
        if (c.accepted) {
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(result.body, body);
        } else {
            expectFailure(result);
        }
    }
}

TEST(HttpGet, FailsWhenTheBodyEndsEarly) {
    LoopbackHttpServer server(
        always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"short\":1}"));
    expectFailure(httpGet(server.url("/updates.json"), kTimeoutSeconds));
}

TEST(HttpGet, GivesUpOnAServerThatNeverAnswers) {
    LoopbackHttpServer server([](const std::string&) { return std::nullopt; });

    const auto started = std::chrono::steady_clock::now();
    const HttpResult result = httpGet(server.url("/updates.json"), 1);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    expectFailure(result);
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5)) << "the time-out covers the whole request";
}

TEST(HttpGet, AStopSignalEndsTheRequestOrPreventsIt) {
    LoopbackHttpServer silent([](const std::string&) { return std::nullopt; });
    StopSignal stop;
    std::chrono::steady_clock::time_point raised;
    std::thread stopper([&] {
        while (silent.requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        raised = std::chrono::steady_clock::now();
        stop.raise();
    });
    expectFailure(httpGet(silent.url("/updates.json"), 60, &stop));
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    // An instance's update worker waits this long for its request before leaving it behind.
    EXPECT_LT(ended - raised, std::chrono::milliseconds(100));

    expectFailure(httpGet(silent.url("/updates.json"), 60, &stop));
    EXPECT_EQ(silent.requests().size(), 1u) << "a raised signal prevents new requests";
}

TEST(HttpGet, RefusesAddressesItCannotSplitOrSpeak) {
    LoopbackHttpServer server(always(LoopbackHttpServer::response(200, "{}")));
    const std::string port = std::to_string(server.port());
    const std::string addresses[] = {
        "",
        "not an address",
        "127.0.0.1:" + port + "/updates.json",  // no scheme
        "ftp://127.0.0.1:" + port + "/updates.json",
        "file:///etc/passwd",
        "http://" + std::string(256, 'a') + "/updates.json",
        server.url("/" + std::string(2047, 'p')),
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address.substr(0, 60));
        expectFailure(httpGet(address, kTimeoutSeconds));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(httpGet(server.url("/" + std::string(2046, 'p')), kTimeoutSeconds).status, 200)
        << "the longest path that fits is still fetched";
}

#ifndef _WIN32
// Linux's own paths: proxies from the environment and the desktop, and TLS through the system's
// library.

TEST(HttpGet, TakesTheProxyFromTheEnvironmentWithItsExceptions) {
    LoopbackHttpServer proxy(always(LoopbackHttpServer::response(200, "{\"via\":\"proxy\"}")));
    LoopbackHttpServer direct(always(LoopbackHttpServer::response(200, "{\"via\":\"direct\"}")));
    const ScopedEnvironment httpProxy("http_proxy", proxy.url("").c_str());
    const ScopedEnvironment allProxy("all_proxy", nullptr);

    // The proxy gets the whole address; the name is never looked up here.
    EXPECT_EQ(httpGet("http://feed.orvalline.test/updates.json", kTimeoutSeconds).body, "{\"via\":\"proxy\"}");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].rfind("GET http://feed.orvalline.test/updates.json HTTP/1.1\r\n", 0), 0u);

    const ScopedEnvironment noProxy("no_proxy", "127.0.0.1");
    EXPECT_EQ(httpGet(direct.url("/updates.json"), kTimeoutSeconds).body, "{\"via\":\"direct\"}");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(DesktopProxy, TakesTheFirstCandidateLibcurlCanSpeak) {
    using Candidates = std::vector<std::string>;
    const struct {
        Candidates candidates;
        std::optional<std::string> proxy;
    } cases[] = {
        {{"direct://"}, ""},
        {{"http://proxy.lan:3128", "direct://"}, "http://proxy.lan:3128"},
        {{"socks://proxy.lan:1080"}, "socks5://proxy.lan:1080"},
        {{"socks4://proxy.lan:1080"}, "socks4://proxy.lan:1080"},
        {{"ftp://proxy.lan:21", "https://proxy.lan:8443"}, "https://proxy.lan:8443"},
        {{"http://"}, std::nullopt},
        {{"wpad://"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxyFromDesktopAnswer(c.candidates), c.proxy) << (c.candidates.empty() ? "" : c.candidates[0]);
}

TEST(HttpGet, FailsWhenTheConnectionIsRefused) {
    // A port that was just free on loopback and has no listener now.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);

    expectFailure(
        httpGet("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/updates.json", kTimeoutSeconds));
}

// An HTTPS server whose certificate is self-signed for 127.0.0.1 (openssl s_server).
class SelfSignedHttpsServer {
public:
    explicit SelfSignedHttpsServer(const TempFolder& folder) : folder_(folder) {
        const testsupport::ProgramRun generated = testsupport::runProgram(
            {.arguments = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", file("key.pem"),
                           "-out", file("cert.pem")}});
        if (generated.exitCode != 0) return;
        // It keeps running beside the test, so it is started here rather than run to its end.
        std::string accept = "127.0.0.1:0";
        std::string cert = file("cert.pem");
        std::string key = file("key.pem");
        char* argv[] = {const_cast<char*>("openssl"),
                        const_cast<char*>("s_server"),
                        const_cast<char*>("-accept"),
                        accept.data(),
                        const_cast<char*>("-www"),
                        const_cast<char*>("-cert"),
                        cert.data(),
                        const_cast<char*>("-key"),
                        key.data(),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file("server.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawnp(&pid_, "openssl", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The server reports the port the system chose once it listens.
        const std::regex accepted("ACCEPT 127\\.0\\.0\\.1:([0-9]+)");
        for (int attempt = 0; attempt < 200 && pid_ > 0 && port_ == 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            std::stringstream log;
            log << std::ifstream(file("server.log")).rdbuf();
            const std::string text = log.str();
            if (std::smatch match; std::regex_search(text, match, accepted)) port_ = std::stoi(match[1]);
        }
    }
    ~SelfSignedHttpsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int port() const { return port_; }
    std::string file(const std::string& name) const { return (folder_.path() / name).string(); }

    // Whether a client that trusts the certificate gets an answer: the server itself works.
    bool answersTrustingClient() const {
        const testsupport::ProgramRun client = testsupport::runProgram({
            .arguments = {"sh", "-c",
                          "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -verify_return_error "
                          "-CAfile \"$1\" -connect \"$2\"",
                          "sh", file("cert.pem"), "127.0.0.1:" + std::to_string(port_)},
            .timeout = std::chrono::seconds(10),
            .errorsWithOutput = true,
        });
        return client.output.find("HTTP/1.0 200 ok") != std::string::npos;
    }

private:
    const TempFolder& folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(HttpGet, RejectsAnUntrustedCertificate) {
    const TempFolder folder;
    const SelfSignedHttpsServer server(folder);
    ASSERT_NE(server.port(), 0) << "openssl s_server did not start";
    ASSERT_TRUE(server.answersTrustingClient());

    expectFailure(httpGet("https://127.0.0.1:" + std::to_string(server.port()) + "/updates.json", kTimeoutSeconds));
}
#endif

}  // namespace
