#include "tests/support/TempFolder.h"

#include "platform/Files.h"
#include "updates/UpdateCheck.h"

#include <cstdlib>
#include <fstream>

namespace testsupport {

namespace {

std::filesystem::path makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalline-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

}  // namespace

updates::UpdateCheck makerUpdateCheck() {
    updates::UpdateCheckConfig config;
    config.dataFolder = platform::makerDataFolder();
    return updates::UpdateCheck(std::move(config));
}

TempFolder::TempFolder(UpdateChecks updateChecks) : path_(makeFolder()), dataHome_("XDG_DATA_HOME", path_.c_str()) {
    if (updateChecks == UpdateChecks::Off) makerUpdateCheck().setEnabled(false);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
}

std::string contentOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return {};
    std::string content(size, '\0');
    std::ifstream(path, std::ios::binary).read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

}  // namespace testsupport
