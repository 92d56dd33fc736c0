#include "framework/Module.h"

#include <atomic>
#include <dlfcn.h>

namespace framework {

namespace {
std::atomic<int> useCount{0};
std::atomic<void*> moduleHandle{nullptr};
} // namespace

bool enterModule(void* sharedLibraryHandle) {
    if (useCount.fetch_add(1) == 0)
        moduleHandle.store(sharedLibraryHandle);
    return true;
}

bool exitModule() {
    return useCount.fetch_sub(1) - 1 >= 0;
}

int moduleUseCount() {
    return useCount.load();
}

std::filesystem::path bundleResourcesFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&bundleResourcesFolder), &info) == 0 || !info.dli_fname)
        return {};
    // <bundle>/Contents/x86_64-linux/<name>.so -> <bundle>/Contents/Resources
    return std::filesystem::path(info.dli_fname).parent_path().parent_path() / "Resources";
}

} // namespace framework
