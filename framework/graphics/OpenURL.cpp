#include "framework/graphics/IGraphics.h"

#ifdef _WIN32
#include "framework/Text.h"

#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;
#endif

namespace framework {

namespace {

// Only web addresses, and nothing the opener could read as an option or a second argument.
bool isWebAddress(const std::string& url) {
    const bool web = url.starts_with("https://") || url.starts_with("http://");
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return web;
}

}  // namespace

#ifdef _WIN32

bool IGraphics::OpenURL(const std::string& url) {
    if (!isWebAddress(url)) return false;
    // The shell hands the address to the user's browser; it returns a value above 32 on success.
    const std::u16string address = toUtf16(url);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(address.c_str()), nullptr,
                                           nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

#else

bool IGraphics::OpenURL(const std::string& url) {
    if (!isWebAddress(url)) return false;
    // The address is one argument of xdg-open, run without a shell.
    std::string program = "xdg-open";
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open may live as long as the browser; a detached thread collects it, so neither the
    // user-interface thread waits nor a zombie stays behind.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

#endif

}  // namespace framework
