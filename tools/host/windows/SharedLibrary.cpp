/*
 * Windows side of SharedLibrary: open loads a DLL with LoadLibraryW and wraps the handle, symbol
 * looks up exports with GetProcAddress, and the destructor frees the library, so the module stays
 * loaded exactly as long as the object lives.
 */
#include "tools/host/SharedLibrary.h"

#include <windows.h>

namespace host {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::filesystem::path& file, std::string& error) {
    HMODULE handle = LoadLibraryW(file.c_str());
    if (!handle) {
        // The Windows error code is kept as a number in the message.
        error = "cannot load " + file.string() + ": Windows error " + std::to_string(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace host
