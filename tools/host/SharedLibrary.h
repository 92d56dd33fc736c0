#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace host {

// A module loaded into the process (dlopen; LoadLibraryW on Windows), unloaded with the object.
class SharedLibrary {
public:
    // Empty on failure, with the reason in error.
    static std::unique_ptr<SharedLibrary> open(const std::filesystem::path& file, std::string& error);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported symbol's address, or null.
    void* symbol(const char* name) const;
    // What the platform's loader returned.
    void* handle() const { return handle_; }

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace host
