// The update worker of a real instance: destroying the instance during the worker's first wait
// must neither block the host's thread nor let a check slip out.
#include "core/Orvalline.h"
#include "platform/Files.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using testsupport::LoopbackHttpServer;
using testsupport::TempFolder;

namespace {

TEST(UpdateWorkerShutdown, DestroyingAnInstanceDuringTheFirstWaitReturnsPromptlyWithoutACheck) {
    const TempFolder temp;  // also the per-user data folder of the instance
    LoopbackHttpServer feed([](const std::string&) {
        return LoopbackHttpServer::response(200, R"({"orvalline":{"version":"9.0.0","page":"/o"}})");
    });
    const testsupport::ScopedEnvironment feedAddress("MOORBECKLE_UPDATES_URL", feed.url("/updates.json").c_str());

    const auto started = std::chrono::steady_clock::now();
    {
        core::Orvalline instance;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // The first wait lasts at least four seconds; stopping must not sit it out.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    EXPECT_TRUE(feed.requests().empty());
    EXPECT_FALSE(platform::pathExists(platform::makerDataFolder() / "updates.json"));
}

}  // namespace
