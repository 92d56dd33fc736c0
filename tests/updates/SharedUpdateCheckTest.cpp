// One update worker and one check per process, whatever the number of instances: the first
// instance starts the worker, the last one stops it.
#include "core/Orvalline.h"
#include "core/UpdateWorker.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "updates/UpdateCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

using testsupport::LoopbackHttpServer;
using testsupport::TempFolder;

namespace {

// The threads of this process, as the system counts them.
int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Waits up to five seconds for the condition.
template <class Condition>
bool eventually(Condition&& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SharedUpdateCheck, TwoHundredInstancesRunOneUpdateThread) {
    const TempFolder temp;  // the instances' data folder
    const int before = threadCount();
    {
        std::vector<std::unique_ptr<core::Orvalline>> instances;
        for (int i = 0; i < 200; ++i)
            instances.push_back(std::make_unique<core::Orvalline>());
        const int during = threadCount();
        std::cout << "threads: " << before << " before, " << during << " with 200 instances\n";
        EXPECT_EQ(during, before + 1);
        // Every instance shows the one check.
        for (const auto& instance : instances)
            EXPECT_EQ(&instance->updateService(), &instances.front()->updateService());
        instances.resize(1);
        EXPECT_EQ(threadCount(), before + 1) << "the worker lives while any instance does";
    }
    EXPECT_TRUE(eventually([&] { return threadCount() == before; })) << "the last instance stops the worker";

    // A new first instance starts a new worker.
    {
        const core::Orvalline again;
        EXPECT_EQ(threadCount(), before + 1);
    }
    EXPECT_TRUE(eventually([&] { return threadCount() == before; }));
}

TEST(SharedUpdateCheck, InstancesThatDoNotCheckHaveNoWorkerAndACheckOfTheirOwn) {
    const TempFolder temp;
    const int before = threadCount();
    core::Orvalline a{core::Orvalline::UpdateWorkerStart::Off};
    core::Orvalline b{core::Orvalline::UpdateWorkerStart::Off};
    EXPECT_EQ(threadCount(), before);
    EXPECT_NE(&a.updateService(), &b.updateService());
}

// Fifty members, one pass per interval: the feed is fetched once, not fifty times.
TEST(SharedUpdateCheck, ManyMembersMakeOneRequestPerInterval) {
    const TempFolder temp;
    ::unsetenv("MOORBECKLE_UPDATES_URL");
    LoopbackHttpServer feed([](const std::string&) {
        return LoopbackHttpServer::response(200, R"({"orvalline":{"version":"9.0.0","page":"/o"}})");
    });
    std::atomic<int> made{0};
    const auto makeCheck = [&] {
        ++made;
        return std::make_shared<updates::UpdateCheck>(updates::UpdateCheckConfig{
            "orvalline", "0.12.4", temp.path() / "data", feed.url("/updates.json"), {}, {}, {}});
    };
    // The first pass at once, then every ten minutes, polling every 5 ms.
    const core::UpdateWorker::Timing timing{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                            std::chrono::minutes(10), std::chrono::milliseconds(5)};
    const int before = threadCount();
    std::vector<std::unique_ptr<core::SharedUpdateCheck>> members;
    for (int i = 0; i < 50; ++i)
        members.push_back(std::make_unique<core::SharedUpdateCheck>(makeCheck, timing));
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_EQ(made.load(), 1);
    ASSERT_TRUE(eventually([&] { return members.back()->check()->availableUpdate().has_value(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // twenty polls more
    EXPECT_EQ(feed.requests().size(), 1u);
    members.clear();
    EXPECT_TRUE(eventually([&] { return threadCount() == before; }));
}

}  // namespace
