#pragma once

// A connection to the test's own Xvfb. A loaded machine's Xvfb now and then refuses a connection
// at once, so it is retried for up to a second. Include it after the other headers: Xlib's macros
// (None, Bool, Status) would break them.

#include "tools/snapshot/XvfbServer.h"

#include <unistd.h>

#include <X11/Xlib.h>

namespace testsupport {

// nullptr when no connection was made.
inline Display* connectToServer(const editorhost::XvfbServer& server) {
    Display* display = nullptr;
    for (int tries = 0; tries < 50 && !display; ++tries) {
        display = XOpenDisplay(server.DisplayName().c_str());
        if (!display) usleep(20000);
    }
    return display;
}

}  // namespace testsupport
