#include "tools/snapshot/EditorFrame.h"
#include "tools/snapshot/HostWindow.h"
#include "tools/snapshot/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <stdexcept>

namespace editorhost {

struct HostWindow::Platform {
    std::unique_ptr<XvfbServer> server;
    Display* display = nullptr;
    Window window = 0;
    EditorFrame frame;
};

const char* const HostWindow::kPlatformType = vst3::kPlatformTypeX11EmbedWindowID;

HostWindow::HostWindow(int width, int height) : platform_(std::make_unique<Platform>()) {
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) {
        platform_->server = std::make_unique<XvfbServer>();
        if (!platform_->server->running()) throw std::runtime_error("DISPLAY is not set and Xvfb could not be started");
    }
    platform_->display = XOpenDisplay(nullptr);
    if (!platform_->display) throw std::runtime_error("cannot open the X display");
    Display* display = platform_->display;
    platform_->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display, platform_->window);
    XSync(display, False);
}

HostWindow::~HostWindow() {
    XDestroyWindow(platform_->display, platform_->window);
    XCloseDisplay(platform_->display);
}

void* HostWindow::parent() const { return reinterpret_cast<void*>(platform_->window); }

vst3::IPlugFrame& HostWindow::frame() { return platform_->frame; }

void HostWindow::pump(int milliseconds) { platform_->frame.pump(milliseconds); }

framework::PixelBuffer HostWindow::capture() const {
    framework::PixelBuffer picture;
    Display* display = platform_->display;
    XSync(display, False);
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, platform_->window, &root, &parentOfParent, &children, &count);
    const Window editor = count == 1 ? children[0] : 0;
    if (children) XFree(children);
    XWindowAttributes attributes;
    if (!editor || !XGetWindowAttributes(display, editor, &attributes)) return picture;
    XImage* image = XGetImage(display, editor, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.Resize(attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        uint32_t* row = picture.Row(y);
        for (int x = 0; x < attributes.width; ++x)
            row[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace editorhost
