#include "updates/UpdateCheck.h"

#include "platform/Files.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "json/JsonValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using platform::HttpResult;
using platform::pathExists;
using platform::readWholeFile;
using testsupport::LoopbackHttpServer;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;
using updates::kMakerSiteOrigin;
using updates::MenuRow;
using updates::UpdateCheck;
using updates::UpdateCheckConfig;
using updates::UpdateInfo;

namespace {

constexpr char kMarkerText[] = "The Moorbeckle plug-ins do not check for updates while this file is here.\n";

std::string feedOffering(const std::string& version, const std::string& page = "/orvalline") {
    return R"({"orvalline":{"version":")" + version + R"(","page":")" + page + R"("}})";
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string cacheText(int64_t checkedAt, const std::string& feed) {
    return "{\"version\":1,\"checked_at\":" + std::to_string(checkedAt) + ",\"feed\":" + json::quoteJsonString(feed) +
           "}\n";
}

// A data folder in a temporary folder, a settable clock and a scripted feed server.
class UpdateCheckTest : public testing::Test {
protected:
    const ScopedEnvironment noAddressOverride{"MOORBECKLE_UPDATES_URL", nullptr};

    UpdateCheckConfig config() {
        UpdateCheckConfig result;
        result.productKey = "orvalline";
        result.version = "0.12.4";
        result.dataFolder = dataFolder;
        result.feedAddress = "https://feed.test/updates.json";
        result.clock = [this] { return now; };
        result.fetch = [this](const std::string& address, const platform::StopSignal*) {
            fetchedAddresses.push_back(address);
            if (onFetch) onFetch();
            return answer;
        };
        return result;
    }

    void writeCache(const std::string& text) const { temp.write("data/updates.json", text); }
    std::string cacheOnDisk() const { return readWholeFile(dataFolder / "updates.json").value_or("<none>"); }

    TempFolder temp;
    std::filesystem::path dataFolder = temp.path() / "data";
    int64_t now = 100000;
    HttpResult answer{200, feedOffering("0.13.0")};
    std::function<void()> onFetch;
    std::vector<std::string> fetchedAddresses;
};

TEST_F(UpdateCheckTest, ChecksOnlyWhenTenMinutesHavePassedOrTheClockWentBack) {
    const struct {
        std::string storedCheckedAt;
        int64_t now;
        bool due;
    } cases[] = {
        {"1000", 1599, false},
        {"1000", 1600, true},
        {"1000", 1000, false},
        {"1000", 999, true},
        // Values that are not a whole 64-bit number count as 0.
        {"1.5", 599, false},
        {"1.5", 600, true},
        {"\"1000\"", 600, true},
        {"1e300", 600, true},
        {"1e400", 600, true},
        {"-1e400", 599, false},
        {"9223372036854775807", 599, false},  // reads as 2^63, one past the largest integer
        // Extreme but valid values must not overflow the due check.
        {"-9223372036854775808", std::numeric_limits<int64_t>::max(), true},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min(), false},
        {"0", std::numeric_limits<int64_t>::min(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "checked_at " << c.storedCheckedAt << ", clock " << c.now);
        writeCache("{\"version\":1,\"checked_at\":" + c.storedCheckedAt + ",\"feed\":\"\"}\n");
        now = c.now;
        fetchedAddresses.clear();
        UpdateCheck check(config());
        check.checkIfDue();
        EXPECT_EQ(fetchedAddresses.size(), c.due ? 1u : 0u);
    }
}

TEST_F(UpdateCheckTest, DamagedOrMissingCacheMakesACheckDue) {
    now = 600;
    const std::string damagedCaches[] = {"", "not json", "[1,2]", "{\"checked_at\":100000", std::string(65537, ' ')};
    for (const std::string& damaged : damagedCaches) {
        writeCache(damaged);
        fetchedAddresses.clear();
        UpdateCheck(config()).checkIfDue();
        EXPECT_EQ(fetchedAddresses.size(), 1u) << damaged.substr(0, 40);
    }
    std::filesystem::remove(dataFolder / "updates.json");
    fetchedAddresses.clear();
    UpdateCheck(config()).checkIfDue();
    EXPECT_EQ(fetchedAddresses.size(), 1u);
}

TEST_F(UpdateCheckTest, StoresAnAcceptedFeedByteForByte) {
    const std::string feed = "{ \"orvalline\" : {\"version\":\"0.13.0\",\"page\":\"/orvalline-1_0#notes\","
                             "\"note\":\"caf\xC3\xA9\\n\\u00e9\\\"\"},\n \"other\":{} }";
    answer = {200, feed};
    now = 1700000000;
    UpdateCheck check(config());

    check.checkIfDue();

    ASSERT_EQ(fetchedAddresses, std::vector<std::string>{"https://feed.test/updates.json"});
    const std::string expected =
        "{\"version\":1,\"checked_at\":1700000000,\"feed\":" + json::quoteJsonString(feed) + "}\n";
    EXPECT_EQ(cacheOnDisk(), expected);
    EXPECT_EQ(cacheOnDisk().rfind("{\"version\":1,\"checked_at\":", 0), 0u);
    check.refresh();
    EXPECT_EQ(check.availableUpdate(), (UpdateInfo{"0.13.0", std::string(kMakerSiteOrigin) + "/orvalline-1_0#notes"}));
}

TEST_F(UpdateCheckTest, WritesTheCacheAsOneLineWithASignedCheckTime) {
    answer = {200, "{\"a\":\"/\"}"};
    now = -5;  // before the missing cache's 0: the clock went back, so a check is due
    UpdateCheck(config()).checkIfDue();
    EXPECT_EQ(cacheOnDisk(), "{\"version\":1,\"checked_at\":-5,\"feed\":\"{\\\"a\\\":\\\"/\\\"}\"}\n");
}

TEST_F(UpdateCheckTest, RecordsTheAttemptBeforeFetchingAndKeepsTheOldFeedOnFailure) {
    const std::string oldFeed = feedOffering("0.12.9");
    const struct {
        const char* name;
        HttpResult answer;
    } failures[] = {
        {"no response", {0, ""}},
        {"not found", {404, "{\"error\":\"not found\"}"}},
        {"server error", {503, ""}},
        {"not JSON", {200, "<html>hello</html>"}},
        {"array root", {200, "[{\"orvalline\":{}}]"}},
        {"too large", {200, "{\"a\":\"" + std::string(65530, 'x') + "\"}"}},
        // Within the body limit, but the cache that quotes them would be over the read limit.
        {"near the limit", {200, "{\"a\":\"" + std::string(65520, 'x') + "\"}"}},
        {"many quotes", {200, "{\"a\":\"" + repeated("\\\"", 20000) + "\"}"}},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        writeCache(cacheText(1000, oldFeed));
        now += 600;
        answer = failure.answer;
        std::string cacheDuringFetch;
        onFetch = [&] { cacheDuringFetch = cacheOnDisk(); };
        UpdateCheck check(config());
        ASSERT_EQ(check.availableUpdate()->version, "0.12.9");

        check.checkIfDue();
        check.refresh();

        EXPECT_EQ(cacheDuringFetch, cacheText(now, oldFeed));
        EXPECT_EQ(cacheOnDisk(), cacheText(now, oldFeed));
        ASSERT_TRUE(check.availableUpdate());
        EXPECT_EQ(check.availableUpdate()->version, "0.12.9") << "the previous feed still shows";
    }
}

TEST_F(UpdateCheckTest, AcceptsOnlyFeedsWhoseCacheReadsBack) {
    // A feed whose cache is exactly as long as the reader takes, and one byte longer.
    const auto feedWithCacheOf = [&](std::size_t cacheBytes) {
        std::string feed = "{\"a\":\"\"}";
        feed.insert(6, cacheBytes - cacheText(now, feed).size(), 'x');
        return feed;
    };
    const std::string fits = feedWithCacheOf(platform::kMaxReadBytes);
    answer = {200, fits};
    UpdateCheck(config()).checkIfDue();
    EXPECT_EQ(cacheOnDisk(), cacheText(now, fits));

    now += 600;
    answer = {200, feedWithCacheOf(platform::kMaxReadBytes + 1)};
    UpdateCheck(config()).checkIfDue();
    EXPECT_EQ(cacheOnDisk(), cacheText(now, fits)) << "refused: the old feed is kept with the new check time";

    // The refusal counts as an attempt: nobody asks again for ten minutes.
    fetchedAddresses.clear();
    now += 599;
    UpdateCheck(config()).checkIfDue();
    EXPECT_TRUE(fetchedAddresses.empty());
    now += 1;
    UpdateCheck(config()).checkIfDue();
    EXPECT_EQ(fetchedAddresses.size(), 1u);
}

TEST_F(UpdateCheckTest, FailuresOfAnyKindStayInside) {
    writeCache(cacheText(1000, feedOffering("0.12.9")));
    UpdateCheck check(config());
    onFetch = [] { throw std::bad_alloc(); };
    EXPECT_NO_THROW(check.checkIfDue());
    EXPECT_EQ(cacheOnDisk(), cacheText(now, feedOffering("0.12.9")));

    UpdateCheckConfig failingClock = config();
    failingClock.clock = []() -> int64_t { throw std::runtime_error("no clock"); };
    EXPECT_NO_THROW(UpdateCheck(std::move(failingClock)).checkIfDue());
    EXPECT_EQ(check.availableUpdate()->version, "0.12.9");
}

TEST_F(UpdateCheckTest, WithoutADataFolderNothingIsCheckedOrWritten) {
    UpdateCheckConfig noFolder = config();
    noFolder.dataFolder.clear();
    UpdateCheck check(std::move(noFolder));
    check.checkIfDue();
    check.setEnabled(false);
    check.setEnabled(true);
    check.refresh();
    EXPECT_TRUE(fetchedAddresses.empty());
    EXPECT_FALSE(check.isEnabled());
    EXPECT_FALSE(check.availableUpdate());
    EXPECT_FALSE(std::filesystem::exists("updates.json"));
    EXPECT_FALSE(std::filesystem::exists("updates-off"));
}

TEST_F(UpdateCheckTest, MakesNoRequestWhenTheFolderCannotBeWritten) {
    temp.write("data", "a file where the folder should be");
    UpdateCheck check(config());
    check.checkIfDue();
    EXPECT_TRUE(fetchedAddresses.empty());
    check.refresh();
    EXPECT_FALSE(check.availableUpdate());
}

TEST_F(UpdateCheckTest, FetchesNothingWhenNotAllowed) {
    UpdateCheckConfig notAllowed = config();
    notAllowed.allowed = [] { return false; };
    UpdateCheck(std::move(notAllowed)).checkIfDue();
    EXPECT_TRUE(fetchedAddresses.empty());
    EXPECT_FALSE(pathExists(dataFolder / "updates.json"));
}

TEST_F(UpdateCheckTest, ComparesVersionsAndRefusesMalformedOnes) {
    const struct {
        std::string version;
        bool offered;
    } cases[] = {
        {"0.12.5", true},       {"0.13.0", true},   {"1.0.0", true},       {"0.12.10", true},  {"9999.9999.9999", true},
        {"0.12.4", false},      {"0.12.3", false},  {"0.9.99", false},     {"0.13", false},    {"0.13.0.1", false},
        {"0.13.0-beta", false}, {"v0.13.0", false}, {"0.13.12345", false}, {"0..13", false},   {"", false},
        {"0.13.", false},       {".0.13", false},   {" 0.13.0", false},    {"0.13.+1", false}, {"00000.13.0", false},
    };
    UpdateCheck check(config());
    for (const auto& c : cases) {
        const std::optional<UpdateInfo> update = check.evaluateFeed(feedOffering(c.version));
        EXPECT_EQ(update.has_value(), c.offered) << "feed version " << c.version;
        if (update) {
            EXPECT_EQ(update->version, c.version);
        }
    }
}

TEST_F(UpdateCheckTest, AcceptsOnlySimplePagePaths) {
    const struct {
        std::string page;
        bool accepted;
    } cases[] = {
        {"/orvalline-1_0#notes", true},
        {"/", true},
        {"/" + std::string(99, 'a'), true},
        {"/" + std::string(100, 'a'), false},
        {"", false},
        {"orvalline", false},
        {"//evil.example/x", false},
        {"/orvalline.html", false},
        {"/orval line", false},
        {"/orvalline?x=1", false},
        {"/orvalline%20", false},
        {"/caf\xC3\xA9", false},
    };
    UpdateCheck check(config());
    for (const auto& c : cases) {
        const std::optional<UpdateInfo> update = check.evaluateFeed(feedOffering("0.13.0", c.page));
        EXPECT_EQ(update.has_value(), c.accepted) << "page " << c.page;
        if (update) {
            EXPECT_EQ(update->pageAddress, std::string(kMakerSiteOrigin) + c.page);
        }
    }
}

TEST_F(UpdateCheckTest, IgnoresFeedsWithoutAUsableEntry) {
    const std::string feeds[] = {
        "[" + feedOffering("0.13.0") + "]",
        R"({"orvalline":"0.13.0"})",
        R"({"other":{"version":"0.13.0","page":"/other"}})",
        R"({"orvalline":{"version":"0.13.0"}})",
        R"({"orvalline":{"version":13,"page":"/orvalline"}})",
        R"({"orvalline":{"version":"0.12.0","page":"/orvalline"},"orvalline":{"version":"0.13.0","page":"/o"}})",
        R"({"orvalline":{"version":"0.12.0","version":"0.13.0","page":"/orvalline"}})",
        "{\"orvalline\":{\"version\":\"0.13.0\",\"page\":\"/o\"}} trailing",
    };
    UpdateCheck check(config());
    for (const std::string& feed : feeds)
        EXPECT_FALSE(check.evaluateFeed(feed)) << feed;
    EXPECT_TRUE(check.evaluateFeed(R"({"other":{},"orvalline":{"page":"/o","extra":[1],"version":"0.13.0"}})"));
}

TEST_F(UpdateCheckTest, RefusesAnInstalledVersionItCannotRead) {
    UpdateCheckConfig broken = config();
    broken.version = "0.12";
    EXPECT_FALSE(UpdateCheck(std::move(broken)).evaluateFeed(feedOffering("9.0.0")));
}

TEST_F(UpdateCheckTest, MarkerSwitchesChecksOffForEveryone) {
    writeCache(cacheText(0, feedOffering("0.13.0")));
    UpdateCheck check(config());
    ASSERT_TRUE(check.isEnabled());
    ASSERT_TRUE(check.availableUpdate());
    int32_t counter = check.changeCounter();

    check.setEnabled(false);
    EXPECT_EQ(readWholeFile(dataFolder / "updates-off"), kMarkerText);
    EXPECT_EQ(std::string(kMarkerText).size(), 74u);
    EXPECT_FALSE(check.isEnabled());
    EXPECT_FALSE(check.availableUpdate());
    EXPECT_NE(check.changeCounter(), counter);
    check.checkIfDue();
    EXPECT_TRUE(fetchedAddresses.empty());

    counter = check.changeCounter();
    check.setEnabled(true);
    EXPECT_FALSE(pathExists(dataFolder / "updates-off"));
    EXPECT_TRUE(check.isEnabled());
    EXPECT_EQ(check.availableUpdate()->version, "0.13.0") << "the cached feed shows again at once";
    EXPECT_NE(check.changeCounter(), counter);
    check.setEnabled(true);
    EXPECT_TRUE(check.isEnabled()) << "removing a missing marker is fine";
}

TEST_F(UpdateCheckTest, AMarkerMadeByHandTakesEffectAtTheNextRefresh) {
    for (const bool asFolder : {false, true}) {
        SCOPED_TRACE(asFolder ? "marker is a folder" : "marker is a file");
        writeCache(cacheText(0, feedOffering("0.13.0")));
        UpdateCheck check(config());
        ASSERT_TRUE(check.availableUpdate());
        if (asFolder)
            std::filesystem::create_directories(dataFolder / "updates-off");
        else
            temp.write("data/updates-off", "anything");

        check.refresh();
        EXPECT_FALSE(check.isEnabled());
        EXPECT_FALSE(check.availableUpdate());
        const std::vector<MenuRow> rows = check.settingsMenuRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].text, "Check for updates");
        EXPECT_FALSE(rows[0].checked);
        std::filesystem::remove_all(dataFolder / "updates-off");
    }
}

TEST_F(UpdateCheckTest, SettingsMenuBlockTogglesChecking) {
    UpdateCheck check(config());
    const std::vector<MenuRow> rows = check.settingsMenuRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "Check for updates");
    EXPECT_TRUE(rows[0].checked);
    EXPECT_FALSE(rows[0].separator);
    EXPECT_TRUE(rows[1].separator);
    EXPECT_TRUE(rows[1].text.empty());

    check.settingsMenuRowChosen(1);
    EXPECT_TRUE(check.isEnabled()) << "only the first entry acts";
    check.settingsMenuRowChosen(0);
    EXPECT_FALSE(check.isEnabled());
    EXPECT_TRUE(pathExists(dataFolder / "updates-off"));
    check.settingsMenuRowChosen(0);
    EXPECT_TRUE(check.isEnabled());
}

TEST_F(UpdateCheckTest, ChangeCounterMovesOnlyWhenTheResultChanges) {
    UpdateCheck check(config());
    const int32_t start = check.changeCounter();
    check.refresh();
    EXPECT_EQ(check.changeCounter(), start) << "nothing changed";

    writeCache(cacheText(now, feedOffering("0.13.0", "/a")));
    check.refresh();
    EXPECT_EQ(check.changeCounter(), start + 1);
    check.refresh();
    EXPECT_EQ(check.changeCounter(), start + 1);

    writeCache(cacheText(now, feedOffering("0.13.0", "/b")));
    check.refresh();
    EXPECT_EQ(check.changeCounter(), start + 2) << "a new page address is a change";
    writeCache(cacheText(now, feedOffering("0.13.1", "/b")));
    check.refresh();
    EXPECT_EQ(check.changeCounter(), start + 3) << "a new version is a change";
    writeCache(cacheText(now, feedOffering("0.12.0", "/b")));
    check.refresh();
    EXPECT_EQ(check.changeCounter(), start + 4) << "the update disappearing is a change";
}

TEST_F(UpdateCheckTest, InstancesSharingTheFolderShareOneCheck) {
    UpdateCheck first(config());
    UpdateCheck second(config());
    EXPECT_FALSE(second.availableUpdate());

    first.checkIfDue();
    second.checkIfDue();
    EXPECT_EQ(fetchedAddresses.size(), 1u) << "the second instance sees the first one's attempt";

    second.refresh();
    EXPECT_EQ(second.availableUpdate()->version, "0.13.0");
    const UpdateCheck third(config());
    EXPECT_EQ(third.availableUpdate()->version, "0.13.0") << "a new instance shows the cached update at once";
    EXPECT_EQ(fetchedAddresses.size(), 1u);

    now += 600;
    second.checkIfDue();
    EXPECT_EQ(fetchedAddresses.size(), 2u);
}

TEST_F(UpdateCheckTest, EnvironmentVariableReplacesTheFeedAddress) {
    {
        const ScopedEnvironment empty("MOORBECKLE_UPDATES_URL", "");
        UpdateCheck(config()).checkIfDue();
    }
    {
        const ScopedEnvironment elsewhere("MOORBECKLE_UPDATES_URL", "http://127.0.0.1:1/elsewhere.json");
        now += 600;
        UpdateCheck(config()).checkIfDue();
    }
    EXPECT_EQ(fetchedAddresses,
              (std::vector<std::string>{"https://feed.test/updates.json", "http://127.0.0.1:1/elsewhere.json"}));
}

TEST_F(UpdateCheckTest, ConstructionMakesNoRequest) {
    UpdateCheck check(config());
    EXPECT_TRUE(fetchedAddresses.empty());
    EXPECT_FALSE(pathExists(dataFolder / "updates.json"));
}

// A check with the real HTTP client on the maker data folder, fetching from server.
UpdateCheck checkOn(const LoopbackHttpServer& server) {
    const ScopedEnvironment address("MOORBECKLE_UPDATES_URL", server.url("/orvalline/updates.json").c_str());
    return UpdateCheck({"orvalline", "0.12.4", platform::makerDataFolder(), updates::defaultFeedAddress(), {}, {}, {}});
}

TEST(UpdateCheckEndToEnd, FindsANewerVersionOnARealFeedServer) {
    const TempFolder temp;
    const std::string feed =
        R"({"orvalline":{"version":"0.13.0","page":"/orvalline#release-notes"},"kelsing":{"version":"2.0.0"}})";
    LoopbackHttpServer server([&feed](const std::string& request) -> std::optional<std::string> {
        if (request.rfind("GET /orvalline/updates.json ", 0) != 0) return LoopbackHttpServer::response(404, "");
        return LoopbackHttpServer::response(200, feed);
    });
    UpdateCheck check = checkOn(server);
    EXPECT_FALSE(check.availableUpdate());

    check.checkIfDue();
    check.refresh();

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(check.availableUpdate(),
              (UpdateInfo{"0.13.0", "https://updates.moorbeckle.example/orvalline#release-notes"}));
    const auto cache = readWholeFile(temp.path() / "Moorbeckle" / "Shared" / "updates.json");
    ASSERT_TRUE(cache);
    const auto parsed = json::parseJson(*cache);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(json::findMember(*parsed, "feed")->text, feed);
}

// What a failed fetch leaves: the previous feed with the new time of the check, and no update
// shown. A stop ends the wait for a server that never answers at once.
TEST(UpdateCheckEndToEnd, OversizedAndSilentServersLeaveThePreviousFeed) {
    const std::string previousFeed = R"({"orvalline":{"version":"0.12.4","page":"/orvalline"}})";
    const std::string oversized = "{\"orvalline\":{\"version\":\"0.13.0\",\"page\":\"/orvalline\"},\"padding\":\"" +
                                  std::string(platform::kMaxHttpBodyBytes, ' ') + "\"}";
    struct Case {
        const char* name;
        std::optional<std::string> reply;  // nothing: the server never answers
    };
    const Case cases[] = {{"oversized", LoopbackHttpServer::response(200, oversized)}, {"silent", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        ASSERT_TRUE(
            platform::writeFileAtomically(platform::makerDataFolder() / "updates.json", cacheText(5, previousFeed)));
        LoopbackHttpServer server([&c](const std::string&) { return c.reply; });
        UpdateCheck check = checkOn(server);

        platform::StopSignal stop;
        std::chrono::steady_clock::time_point raised;
        std::thread stopper([&] {
            if (c.reply) return;
            while (server.requests().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            raised = std::chrono::steady_clock::now();
            stop.raise();
        });
        check.checkIfDue(&stop);
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        check.refresh();

        EXPECT_EQ(server.requests().size(), 1u);
        if (!c.reply) {
            EXPECT_LT(ended - raised, std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(check.availableUpdate());
        const auto cache = json::parseJson(readWholeFile(platform::makerDataFolder() / "updates.json").value_or(""));
        ASSERT_TRUE(cache);
        EXPECT_EQ(json::findMember(*cache, "feed")->text, previousFeed);
        EXPECT_GT(json::findMember(*cache, "checked_at")->number, 5.0);
    }
}

}  // namespace
