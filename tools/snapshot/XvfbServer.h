#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace editorhost {

// An Xvfb server of our own for tests and tools, on a display number it picks itself; DISPLAY points at
// it while it runs. extraArguments go to Xvfb after ours (e.g. "-extension", "MIT-SHM" to leave
// an extension out).
class XvfbServer {
public:
    explicit XvfbServer(const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string& displayName() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace editorhost
