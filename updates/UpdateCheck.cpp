#include "updates/UpdateCheck.h"

#include "platform/Files.h"
#include "json/JsonValue.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace updates {
namespace {

constexpr char kCacheFileName[] = "updates.json";
constexpr char kMarkerFileName[] = "updates-off";
constexpr char kMarkerText[] = "The Moorbeckle plug-ins do not check for updates while this file is here.\n";
constexpr char kFeedAddressVariable[] = "MOORBECKLE_UPDATES_URL";
constexpr int kFetchTimeoutSeconds = 8;
// A check is due once this many seconds have passed since the last attempt by any instance.
constexpr uint64_t kSecondsBetweenChecks = 599;
constexpr std::size_t kMaxFeedBytes = 65536;
constexpr std::size_t kMaxPageChars = 100;

using json::findMember;
using json::JsonValue;
using json::parseJson;

UpdateCheckConfig withDefaults(UpdateCheckConfig config) {
    if (!config.clock) {
        config.clock = [] {
            return static_cast<int64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count());
        };
    }
    if (!config.fetch) {
        config.fetch = [](const std::string& address, const platform::StopSignal* stop) {
            return platform::httpGet(address, kFetchTimeoutSeconds, stop);
        };
    }
    if (!config.allowed) config.allowed = [] { return true; };
    if (const char* address = std::getenv(kFeedAddressVariable); address != nullptr && address[0] != '\0')
        config.feedAddress = address;
    return config;
}

std::optional<JsonValue> parseObject(std::string_view text) {
    if (text.size() > kMaxFeedBytes) return std::nullopt;
    std::optional<JsonValue> root = parseJson(text);
    if (!root || !root->isObject()) return std::nullopt;
    return root;
}

// A whole number that fits a 64-bit integer; anything else (fractions, huge values, infinities)
// reads as 0, so a damaged cache makes a check due instead of converting out of range.
int64_t wholeSeconds(const JsonValue* value) {
    if (value == nullptr || !value->isNumber()) return 0;
    const double seconds = value->number;
    constexpr double kTwoToThe63 = 9223372036854775808.0;
    if (!std::isfinite(seconds) || std::trunc(seconds) != seconds || seconds < -kTwoToThe63 || seconds >= kTwoToThe63)
        return 0;
    return static_cast<int64_t>(seconds);
}

// The clock going back also makes a check due. The difference is taken without overflow for any
// pair of stored and current values.
bool isDue(int64_t now, int64_t checkedAt) {
    if (now < checkedAt) return true;
    return static_cast<uint64_t>(now) - static_cast<uint64_t>(checkedAt) > kSecondsBetweenChecks;
}

using Version = std::array<int, 3>;

// Exactly three parts of 1 to 4 decimal digits separated by full stops.
std::optional<Version> parseVersion(std::string_view text) {
    Version version{};
    std::size_t part = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0 || ++part == version.size()) return std::nullopt;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 4) {
            version[part] = version[part] * 10 + (c - '0');
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || part != version.size() - 1) return std::nullopt;
    return version;
}

bool isPageCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
           c == '#' || c == '-';
}

// A path on the maker's site: it cannot name another host ("//") or carry a query.
bool isValidPage(std::string_view page) {
    if (page.empty() || page.size() > kMaxPageChars || page[0] != '/') return false;
    if (page.size() > 1 && page[1] == '/') return false;
    for (const char c : page) {
        if (!isPageCharacter(c)) return false;
    }
    return true;
}

std::string cacheText(int64_t checkedAt, std::string_view feed) {
    return "{\"version\":1,\"checked_at\":" + std::to_string(checkedAt) + ",\"feed\":" + json::quoteJsonString(feed) +
           "}\n";
}

}  // namespace

std::string defaultFeedAddress() { return std::string(kMakerSiteOrigin) + "/updates.json"; }

UpdateCheck::UpdateCheck(UpdateCheckConfig config) : config_(withDefaults(std::move(config))) { refresh(); }

std::filesystem::path UpdateCheck::cachePath() const { return config_.dataFolder / kCacheFileName; }
std::filesystem::path UpdateCheck::markerPath() const { return config_.dataFolder / kMarkerFileName; }

UpdateCheck::Cache UpdateCheck::readCache() const {
    Cache cache;
    const std::optional<std::string> text = platform::readWholeFile(cachePath());
    if (!text) return cache;
    const std::optional<JsonValue> root = parseObject(*text);
    if (!root) return cache;
    cache.checkedAt = wholeSeconds(findMember(*root, "checked_at"));
    const JsonValue* feed = findMember(*root, "feed");
    if (feed != nullptr && feed->isString() && feed->text.size() <= kMaxFeedBytes && parseJson(feed->text))
        cache.feed = feed->text;
    return cache;
}

bool UpdateCheck::writeCache(const Cache& cache) const {
    return platform::writeFileAtomically(cachePath(), cacheText(cache.checkedAt, cache.feed));
}

void UpdateCheck::checkIfDue(const platform::StopSignal* stop) noexcept {
    try {
        if (!hasDataFolder() || platform::pathExists(markerPath()) || !config_.allowed()) return;
        Cache cache = readCache();
        const int64_t now = config_.clock();
        if (!isDue(now, cache.checkedAt)) return;

        // The attempt is recorded before the request, so that every instance sharing the folder
        // waits ten minutes whatever the outcome; a folder that cannot be written gets no request.
        cache.checkedAt = now;
        if (!writeCache(cache)) return;

        platform::HttpResult result = config_.fetch(config_.feedAddress, stop);
        if (result.status != 200 || !parseObject(result.body)) return;
        // Quoting can make a feed within the body limit too long for the cache to be read back,
        // which would lose checked_at and make every instance fetch again: such a feed is refused
        // like an oversized body.
        if (cacheText(now, result.body).size() > platform::kMaxReadBytes) return;
        cache.feed = std::move(result.body);
        writeCache(cache);
    } catch (...) {
        // Out of memory or a failing library: the check is skipped, the worker keeps its rhythm.
    }
}

void UpdateCheck::refresh() noexcept {
    try {
        const bool enabled = hasDataFolder() && !platform::pathExists(markerPath());
        std::optional<UpdateInfo> update;
        if (enabled) update = evaluateFeed(readCache().feed);

        const std::lock_guard lock(mutex_);
        if (enabled != enabled_ || update != available_) ++changeCounter_;
        enabled_ = enabled;
        available_ = std::move(update);
    } catch (...) {
        // The previous result stays.
    }
}

bool UpdateCheck::isEnabled() const {
    const std::lock_guard lock(mutex_);
    return enabled_;
}

void UpdateCheck::setEnabled(bool enabled) {
    if (!hasDataFolder()) return;
    if (enabled) {
        std::string ignoredError;
        platform::removeFile(markerPath(), ignoredError);
    } else {
        platform::writeFileAtomically(markerPath(), kMarkerText);
    }
    refresh();
}

std::optional<UpdateInfo> UpdateCheck::availableUpdate() const {
    const std::lock_guard lock(mutex_);
    return available_;
}

int32_t UpdateCheck::changeCounter() const {
    const std::lock_guard lock(mutex_);
    return changeCounter_;
}

std::vector<MenuRow> UpdateCheck::settingsMenuRows() const {
    return {MenuRow{"Check for updates", isEnabled(), false}, MenuRow{"", false, true}};
}

void UpdateCheck::settingsMenuRowChosen(int index) {
    if (index == 0) setEnabled(!isEnabled());
}

std::optional<UpdateInfo> UpdateCheck::evaluateFeed(std::string_view feed) const {
    const std::optional<JsonValue> root = parseObject(feed);
    if (!root) return std::nullopt;
    const JsonValue* entry = findMember(*root, config_.productKey);
    if (entry == nullptr || !entry->isObject()) return std::nullopt;
    const JsonValue* version = findMember(*entry, "version");
    const JsonValue* page = findMember(*entry, "page");
    if (version == nullptr || !version->isString() || page == nullptr || !page->isString()) return std::nullopt;
    if (!isValidPage(page->text)) return std::nullopt;

    const std::optional<Version> offered = parseVersion(version->text);
    const std::optional<Version> installed = parseVersion(config_.version);
    if (!offered || !installed || *offered <= *installed) return std::nullopt;
    return UpdateInfo{version->text, std::string(kMakerSiteOrigin) + page->text};
}

}  // namespace updates
