// The update worker against a network that never answers: stopping it must neither wait for the
// request nor leave the thread behind, whichever phase the request is in.
#include "core/UpdateWorker.h"
#include "platform/Files.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"
#include "updates/UpdateCheck.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <thread>

namespace fs = std::filesystem;
using testsupport::complaintsFromChild;
using testsupport::LoopbackHttpServer;
using testsupport::millisecondsSince;
using testsupport::TempFolder;

namespace {

// The first pass starts at once.
const core::UpdateWorker::Timing kAtOnce{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                         std::chrono::minutes(10), std::chrono::seconds(5)};

// A milliseconds value of -1 means the request never reached the network within five seconds,
// because stopDuringRequest then returns a default outcome; the tests assert it is at least 0 to
// report that case.
struct StopOutcome {
    long long milliseconds = -1;
    bool threadEnded = false;
};

// Runs the real update check (real HTTP client, real cache) on a worker, waits until
// requestUnderWay says the request has reached the network, and stops the worker.
StopOutcome stopDuringRequest(const std::string& feedAddress, const fs::path& dataFolder,
                              const std::function<bool()>& requestUnderWay) {
    ::unsetenv("MOORBECKLE_UPDATES_URL");
    // The pass captures the shared pointer by value, so the service's lifetime is shared with that
    // copy and not tied to this function's scope.
    auto service = std::make_shared<updates::UpdateCheck>(
        updates::UpdateCheckConfig{"orvalline", "0.12.4", dataFolder, feedAddress, {}, {}, {}});
    core::UpdateWorker worker;
    worker.start(
        [service](const platform::StopSignal& stop) {
            // Only the check is handed the stop signal; refresh runs after the check returns.
            service->checkIfDue(&stop);
            service->refresh();
        },
        kAtOnce);
    const auto waitStarted = std::chrono::steady_clock::now();
    // Polls every 2 ms. After 5000 ms it returns the default outcome without calling stop.
    while (!requestUnderWay()) {
        if (millisecondsSince(waitStarted) > 5000) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The clock starts only once the request is under way, so the time measures stop alone and not
    // the worker's startup.
    const auto stopStarted = std::chrono::steady_clock::now();
    StopOutcome outcome;
    // The tests read a true result as the worker thread having ended rather than being left
    // behind.
    outcome.threadEnded = worker.stop();
    outcome.milliseconds = millisecondsSince(stopStarted);
    return outcome;
}

TEST(UpdateWorkerStop, EndsARequestToASilentServerAtOnce) {
    const TempFolder temp;
    // Returning no response keeps each request open indefinitely.
    LoopbackHttpServer silent([](const std::string&) { return std::nullopt; });

    const StopOutcome outcome = stopDuringRequest(silent.url("/updates.json"), temp.path() / "data",
                                                  [&] { return silent.requests().size() == 1; });

    std::cout << "stop against a silent server: " << outcome.milliseconds << " ms\n";
    ASSERT_GE(outcome.milliseconds, 0) << "the request never reached the server";
    EXPECT_TRUE(outcome.threadEnded) << "the request was not abandoned, the thread was left behind";
    EXPECT_LT(outcome.milliseconds, 100);
    // The attempt was recorded before the request, so other instances wait ten minutes.
    EXPECT_TRUE(platform::readWholeFile(temp.path() / "data" / "updates.json").has_value());
}

TEST(UpdateWorkerStop, AFailingPassKeepsTheRhythm) {
    // Atomic because the pass increments it on the worker thread while this thread reads it.
    std::atomic<int> passes{0};
    core::UpdateWorker worker;
    worker.start(
        [&](const platform::StopSignal&) {
            // Every pass throws, so three passes show that a thrown pass does not end the worker's
            // loop. The third timing value is 5 ms here, against ten minutes in kAtOnce, so passes
            // come quickly.
            ++passes;
            throw std::bad_alloc();
        },
        {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(5),
         std::chrono::milliseconds(1)});
    const auto started = std::chrono::steady_clock::now();
    // Gives up after 5000 ms. Fewer than three passes then fails the check below.
    while (passes.load() < 3 && millisecondsSince(started) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(worker.stop());
    EXPECT_GE(passes.load(), 3);
}

// A name server on loopback that reads queries and never answers.
int silentNameServer() {
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns -1 if either the socket or the bind fails.
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return server;
}

bool bringLoopbackUp() {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The comma expression sets IFF_UP on the flags just read and writes them back. The && chain
    // skips this when the socket or the read failed.
    const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request) == 0);
    // Closed whatever the outcome of the ioctls.
    if (control >= 0) ::close(control);
    return up;
}

TEST(UpdateWorkerStop, AbandonsANameLookupThatASilentResolverNeverAnswers) {
    const TempFolder temp;
    // With a 30 s timeout and 3 attempts, a lookup that is waited for could take 90 s, far past
    // the child's 20 s limit.
    const fs::path resolverConfig = temp.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n");

    // In a child with its own network (only loopback) and its own view of /etc/resolv.conf.
    const std::string outcome = complaintsFromChild(
        [&]() -> std::string {
            // A new network namespace holds only a loopback interface, and that interface starts
            // down.
            if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
                return std::string("skip: no network and mount namespace here: ") + std::strerror(errno);
            // Making / recursively private keeps the bind mount over /etc/resolv.conf inside this
            // mount namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(resolverConfig.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
                return std::string("skip: cannot mount a resolver configuration: ") + std::strerror(errno);
            if (!bringLoopbackUp()) return "the loopback interface did not come up";
            const int nameServer = silentNameServer();
            if (nameServer < 0) return "no name server socket";

            const StopOutcome stopped =
                stopDuringRequest("https://feed.orvalline.test/updates.json", temp.path() / "data", [&] {
                    // A zero-timeout poll returns 1 once a query datagram is waiting on the unread
                    // socket.
                    pollfd query{nameServer, POLLIN, 0};
                    return ::poll(&query, 1, 0) == 1;
                });
            // The result crosses the process boundary as text, for example "stopped 12 ended",
            // which the parent parses below.
            return "stopped " + std::to_string(stopped.milliseconds) + " " + (stopped.threadEnded ? "ended" : "left");
        },
        std::chrono::seconds(20));

    // substr(6) drops the "skip: " prefix.
    if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome.substr(6);
    long long milliseconds = -1;
    // Eight bytes hold "ended" or "left". %7s leaves room for the terminator.
    char thread[8] = {};
    ASSERT_EQ(std::sscanf(outcome.c_str(), "stopped %lld %7s", &milliseconds, thread), 2) << outcome;
    std::cout << "stop against a silent resolver: " << milliseconds << " ms, thread " << thread << "\n";
    ASSERT_GE(milliseconds, 0) << "no query reached the name server";
    EXPECT_STREQ(thread, "ended") << "the lookup was waited for until the grace ran out";
    EXPECT_LT(milliseconds, 100);
}

}  // namespace
