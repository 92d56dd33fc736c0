#pragma once

// The background update check shared by every instance: it fetches the maker's JSON feed at most
// every ten minutes across all of the maker's plug-ins on the machine, caches it in the maker data
// folder, and tells the editor whether a newer version exists.

#include "platform/Http.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

// The maker's web site. Update pages are addressed on it, and the feed lives there unless the
// environment variable MOORBECKLE_UPDATES_URL names another address.
// A build setting (ORVALLINE_MAKER_ORIGIN): https and a host, no trailing slash.
inline constexpr std::string_view kMakerSiteOrigin = ORVALLINE_MAKER_ORIGIN;
std::string defaultFeedAddress();

struct UpdateInfo {
    std::string version;      // exactly as in the feed
    std::string pageAddress;  // kMakerSiteOrigin followed by the feed's page path

    bool operator==(const UpdateInfo&) const = default;
};

// One row of the settings menu's update block, as the editor shows it.
struct MenuRow {
    std::string text;
    bool checked = false;
    bool separator = false;
};

struct UpdateCheckConfig {
    std::string productKey;            // this plug-in's member in the feed
    std::string version;               // "major.minor.patch" of this plug-in
    std::filesystem::path dataFolder;  // holds "updates.json" and "updates-off"
    std::string feedAddress;
    // Left empty, these default to the system clock in seconds since 1970, httpGet with an
    // 8-second time-out, and always allowed. fetch gets the caller's stop signal, if any.
    std::function<int64_t()> clock;
    std::function<platform::HttpResult(const std::string& address, const platform::StopSignal* stop)> fetch;
    std::function<bool()> allowed;
};

class UpdateCheck {
public:
    // [UI thread] Reads the marker and the cache; no network access.
    explicit UpdateCheck(UpdateCheckConfig config);

    // [update worker] Fetches the feed when ten minutes have passed since any instance last tried;
    // raising stop abandons the request. Failures of any kind stay inside.
    void checkIfDue(const platform::StopSignal* stop = nullptr) noexcept;
    // [any thread] Recomputes enabled and the available update from the marker and the cache.
    // Failures of any kind stay inside and keep the previous result.
    void refresh() noexcept;

    // [UI thread] The marker file switches checking off for all of the maker's plug-ins. Without a
    // data folder (no home folder) checking is off and cannot be switched on.
    bool isEnabled() const;
    void setEnabled(bool enabled);

    // [any thread] The update found at the last refresh, and a counter that changes whenever the
    // enabled state or the available update changes.
    std::optional<UpdateInfo> availableUpdate() const;
    int32_t changeCounter() const;

    // [UI thread] The settings menu's update block: "Check for updates" and a separator. The
    // choice of a row hands back its index in the block.
    std::vector<MenuRow> settingsMenuRows() const;
    void settingsMenuRowChosen(int index);

    // The update a feed text announces for this plug-in, if its version is newer.
    std::optional<UpdateInfo> evaluateFeed(std::string_view feed) const;

private:
    struct Cache {
        int64_t checkedAt = 0;
        std::string feed;
    };

    std::filesystem::path cachePath() const;
    std::filesystem::path markerPath() const;
    Cache readCache() const;
    bool writeCache(const Cache& cache) const;
    bool hasDataFolder() const { return !config_.dataFolder.empty(); }

    const UpdateCheckConfig config_;

    mutable std::mutex mutex_;
    bool enabled_ = true;
    std::optional<UpdateInfo> available_;
    int32_t changeCounter_ = 0;
};

}  // namespace updates
