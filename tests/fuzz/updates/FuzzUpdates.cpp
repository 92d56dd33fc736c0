// Feeds arbitrary bytes to the update check, once as the cache it finds and once as the feed the
// server answers with. Whatever it accepts must leave a cache that reads back with the time of the
// attempt: a cache that does not would make every instance fetch again on every pass.
#include "platform/Files.h"
#include "tests/support/TempFolder.h"
#include "updates/UpdateCheck.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path& dataFolder() {
    static const testsupport::TempFolder folder;  // removed at exit
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path cache = dataFolder() / "updates.json";
    if (!platform::writeFileAtomically(cache, bytes)) std::abort();

    // Every run is ten minutes after the last one, so a check is always due.
    static std::int64_t now = 1700000000;
    now += 600;
    bool fetched = false;
    updates::UpdateCheckConfig config{"orvalline", "0.12.4", dataFolder(), "https://feed.test/updates.json", {},
                                      {},          {}};
    config.clock = [] { return now; };
    config.fetch = [&](const std::string&, const platform::StopSignal*) {
        fetched = true;
        return platform::HttpResult{200, bytes};
    };
    updates::UpdateCheck check(std::move(config));
    check.checkIfDue();
    check.refresh();
    (void)check.evaluateFeed(bytes);

    const std::optional<std::string> written = platform::readWholeFile(cache);
    if (fetched && (!written || written->find("\"checked_at\":" + std::to_string(now) + ",") == std::string::npos))
        std::abort();
    return 0;
}
