// How the editor's pixels reach the X server: through shared memory (MIT-SHM) where a server on
// this machine offers it, else through the connection, with the same picture either way.
#include "TestDelegate.h"

#include "framework/graphics/EditorView.h"
#include "framework/graphics/x11/PollLoop.h"
#include "framework/graphics/x11/X11Window.h"
#include "tools/snapshot/XvfbServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/XvfbTest.h"
#include <X11/Xutil.h>

using namespace framework;

namespace {

const IColor kBackground{255, 10, 10, 10};

// Fills its bounds with one colour of two, the other one after each flip.
class FlipControl : public IControl {
public:
    using IControl::IControl;
    void Draw(Canvas& g) override { g.FillRect(colour(), GetRECT()); }
    void flip() {
        flipped = !flipped;
        SetDirty(false);
    }
    IColor colour() const { return flipped ? IColor{255, 200, 40, 0} : IColor{255, 0, 90, 220}; }
    bool flipped = false;
};

struct RefusingHost : ViewHost {
    bool RequestHostResize(int, int) override { return false; }
};

// The bytes this process has written so far, to its X connections among others.
unsigned long long bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

TEST(PixelTransport, OnlyAUnixSocketIsALocalConnection) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(isLocalConnection(pair[0]));
    close(pair[0]);
    close(pair[1]);

    // TCP, even on the loopback address: it may be a forwarded connection to another machine.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(isLocalConnection(client));
    close(client);
    close(listener);

    EXPECT_FALSE(isLocalConnection(-1));
}

struct ServerCase {
    const char* name;
    std::vector<std::string> arguments;
    bool sharesMemory;
};

class PixelTransportTest : public ::testing::TestWithParam<ServerCase> {};

// Twenty frames that each change the whole editor, then a larger window: the picture is right
// after every frame, and with shared memory the connection carries a small part of the pixels.
TEST_P(PixelTransportTest, EveryFrameArrivesAndOnlyTheConnectionWithoutSharedMemoryCarriesThePixels) {
    const ServerCase& server = GetParam();
    const editorhost::XvfbServer xvfb(server.arguments);
    ASSERT_TRUE(xvfb.running());
    Display* display = testsupport::connectToServer(xvfb);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 720, 508, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    testing_support::TestDelegate delegate;
    FlipControl* flipper = nullptr;
    delegate.layout = [&](IGraphics& g) {
        g.AttachPanelBackground(kBackground);
        flipper = g.Attach(std::make_unique<FlipControl>(IRECT{0, 0, 720, 508}));
    };
    RefusingHost host;
    PollLoop loop;
    EditorView view(
        delegate, [] {}, host);
    auto ownedWindow = std::make_unique<X11Window>(loop);
    X11Window* window = ownedWindow.get();
    ASSERT_TRUE(view.Open(reinterpret_cast<void*>(parent), std::move(ownedWindow), loop));
    EXPECT_EQ(window->SharesMemoryWithServer(), server.sharesMemory);

    const Window child = static_cast<Window>(window->NativeHandle());
    const auto pixelAt = [&](int x, int y) {
        XImage* image = XGetImage(display, child, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return IColor{0, 0, 0, 0};
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return IColor{255, static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                      static_cast<int>(pixel & 0xFF)};
    };
    const auto shows = [&](int x, int y, const IColor& colour) {
        for (int i = 0; i < 200; ++i) {
            loop.Pump(10);
            if (pixelAt(x, y) == colour) return true;
        }
        return false;
    };
    ASSERT_TRUE(shows(700, 500, flipper->colour()));

    constexpr int kFrames = 20;
    const unsigned long long before = bytesWritten();
    for (int frame = 0; frame < kFrames; ++frame) {
        flipper->flip();
        ASSERT_TRUE(shows(frame * 30, 500 - frame * 20, flipper->colour())) << "frame " << frame;
    }
    const unsigned long long read = bytesWritten() - before;
    const unsigned long long pixels = kFrames * 720ull * 508ull * 4ull;
    if (server.sharesMemory)
        EXPECT_LT(read, pixels / 50) << read << " bytes for " << pixels << " bytes of pixels";
    else
        EXPECT_GE(read, pixels);

    // A larger window gets a new image of its size: the editor and the margins beside it arrive.
    XResizeWindow(display, parent, 900, 600);
    window->SetSize(900, 600);
    flipper->flip();
    EXPECT_TRUE(shows(700, 500, flipper->colour()));
    EXPECT_TRUE(shows(850, 550, kBackground));
    EXPECT_EQ(window->SharesMemoryWithServer(), server.sharesMemory);

    view.Close();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Servers, PixelTransportTest,
                         ::testing::Values(ServerCase{"SharedMemory", {}, true},
                                           ServerCase{"NoSharedMemory", {"-extension", "MIT-SHM"}, false}),
                         [](const ::testing::TestParamInfo<ServerCase>& server) { return server.param.name; });

}  // namespace
