#include "tests/support/TempFolder.h"

#include "platform/Files.h"
#include "updates/UpdateCheck.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

namespace {

std::filesystem::path makeFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("orvalline-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) return folder;
    }
    std::abort();
}

#ifdef _WIN32
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kLocalAppData[] = L"Local AppData";

bool runsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void setShellFolder(const std::wstring& value, DWORD type) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) std::abort();
    const LONG written = ::RegSetValueExW(key, kLocalAppData, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    if (written != ERROR_SUCCESS) std::abort();
}
#endif

}  // namespace

#ifdef _WIN32
TempFolder::ShellFolderRedirect::ShellFolderRedirect(const std::filesystem::path& folder) {
    if (!runsUnderWine()) {
        std::fputs("TempFolder changes the user's shell folders: it runs under Wine only\n", stderr);
        std::abort();
    }
    wchar_t previous[1024] = {};
    DWORD size = sizeof previous - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, kShellFolders, kLocalAppData,
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &previousType_, previous,
                       &size) != ERROR_SUCCESS)
        std::abort();
    previous_ = previous;
    setShellFolder(folder.wstring(), REG_SZ);
}

TempFolder::ShellFolderRedirect::~ShellFolderRedirect() { setShellFolder(previous_, previousType_); }
#endif

updates::UpdateCheck makerUpdateCheck() {
    updates::UpdateCheckConfig config;
    config.dataFolder = platform::makerDataFolder();
    return updates::UpdateCheck(std::move(config));
}

TempFolder::TempFolder(UpdateChecks updateChecks) : path_(makeFolder()), dataHome_(path_) {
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
