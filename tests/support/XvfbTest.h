#pragma once

// Tests under an Xvfb of their own. Include this after the other headers: Xlib's macros (None,
// Bool, Status) would break them.

#include "tools/snapshot/XvfbServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xlib.h>

namespace testsupport {

// A connection to the server; nullptr when none was made. A loaded machine's Xvfb now and then
// refuses a connection at once, so it is retried for up to a second.
inline Display* connectToServer(const editorhost::XvfbServer& server) {
    Display* display = nullptr;
    for (int tries = 0; tries < 50 && !display; ++tries) {
        display = XOpenDisplay(server.displayName().c_str());
        if (!display) usleep(20000);
    }
    return display;
}

// A suite with one Xvfb, started for the whole suite, and for each test a connection to it and a
// mapped top-level window that stands for the host's.
class XvfbTest : public ::testing::Test {
protected:
    XvfbTest(unsigned windowWidth, unsigned windowHeight) : windowWidth_(windowWidth), windowHeight_(windowHeight) {}

    static void SetUpTestSuite() { server = new editorhost::XvfbServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << "Xvfb could not be started";
        display = connectToServer(*server);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, windowWidth_, windowHeight_, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override {
        if (!display) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
        display = nullptr;
    }

    static inline editorhost::XvfbServer* server = nullptr;
    Display* display = nullptr;
    Window parent = 0;  // the host's top-level window

private:
    unsigned windowWidth_;
    unsigned windowHeight_;
};

}  // namespace testsupport
