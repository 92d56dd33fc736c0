/*
 * Opens a shared library with dlopen and wraps its handle, so destroying the object calls dlclose;
 * symbol looks up exported names with dlsym, and failures become error text.
 */
#include "tools/host/SharedLibrary.h"

#include <dlfcn.h>

namespace host {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::filesystem::path& file, std::string& error) {
    // RTLD_LAZY resolves functions at their first call; RTLD_LOCAL keeps the module's symbols out
    // of lookups for libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = "cannot load " + file.string() + ": " + (reason ? reason : "unknown error");
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace host
