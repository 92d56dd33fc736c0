#include "framework/graphics/x11/X11Window.h"

#include "framework/Text.h"
#include "framework/graphics/IGraphics.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace framework {

namespace {

// ---- X errors --------------------------------------------------------------------------------

// The error handler is process-wide. Errors on our own connections (for example BadWindow after a
// host destroyed the parent window first) are counted and otherwise ignored; all others go to the
// handler that was installed before ours.
std::mutex displaysLock;
std::map<Display*, unsigned long> ourDisplays;  // and the errors seen on each
XErrorHandler previousHandler = nullptr;

int handleXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(displaysLock);
        if (const auto found = ourDisplays.find(display); found != ourDisplays.end()) {
            ++found->second;
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

void registerDisplay(Display* display) {
    std::lock_guard lock(displaysLock);
    static std::once_flag installed;
    std::call_once(installed, [] { previousHandler = XSetErrorHandler(handleXError); });
    ourDisplays.emplace(display, 0);
}

unsigned long errorsSeenOn(Display* display) {
    std::lock_guard lock(displaysLock);
    const auto found = ourDisplays.find(display);
    return found == ourDisplays.end() ? 0 : found->second;
}

void unregisterDisplay(Display* display) {
    std::lock_guard lock(displaysLock);
    ourDisplays.erase(display);
}

IMouseMod modifiersFromState(unsigned int state) {
    IMouseMod mod;
    mod.L = (state & Button1Mask) != 0;
    mod.R = (state & Button3Mask) != 0;
    mod.S = (state & ShiftMask) != 0;
    mod.C = (state & ControlMask) != 0;
    mod.A = (state & Mod1Mask) != 0;
    return mod;
}

// U+2212 MINUS SIGN, in the keysym set that keysym.h leaves out by default.
constexpr KeySym kMinusSignKeysym = 0x08AE;

IKeyPress keyFromKeysym(KeySym keysym, unsigned int state) {
    IKeyPress key;
    key.shift = (state & ShiftMask) != 0;
    key.control = (state & ControlMask) != 0;
    using Key = IKeyPress::Key;
    switch (keysym) {
    case XK_BackSpace:
        key.key = Key::Backspace;
        return key;
    case XK_Delete:
    case XK_KP_Delete:
        key.key = Key::Delete;
        return key;
    case XK_Left:
    case XK_KP_Left:
        key.key = Key::Left;
        return key;
    case XK_Right:
    case XK_KP_Right:
        key.key = Key::Right;
        return key;
    case XK_Up:
    case XK_KP_Up:
        key.key = Key::Up;
        return key;
    case XK_Down:
    case XK_KP_Down:
        key.key = Key::Down;
        return key;
    case XK_Home:
    case XK_KP_Home:
        key.key = Key::Home;
        return key;
    case XK_End:
    case XK_KP_End:
        key.key = Key::End;
        return key;
    case XK_Return:
    case XK_KP_Enter:
        key.key = Key::Enter;
        return key;
    case XK_Escape:
        key.key = Key::Escape;
        return key;
    case XK_Tab:
        key.key = Key::Tab;
        return key;
    case kMinusSignKeysym:
        key.key = Key::Character;
        key.text = codePointToUtf8(0x2212);
        return key;
    default:
        break;
    }
    uint32_t codepoint = 0;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        codepoint = static_cast<uint32_t>(keysym);
    else if ((keysym & 0xFF000000) == 0x01000000)
        codepoint = static_cast<uint32_t>(keysym & 0x00FFFFFF);
    else if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        codepoint = static_cast<uint32_t>('0' + (keysym - XK_KP_0));
    else if (keysym == XK_KP_Decimal)
        codepoint = '.';
    else if (keysym == XK_KP_Subtract)
        codepoint = '-';
    else if (keysym == XK_KP_Add)
        codepoint = '+';
    if (codepoint != 0 && !key.control) {
        key.key = Key::Character;
        key.text = codePointToUtf8(codepoint);
    } else if (key.control && std::isalpha(static_cast<int>(codepoint)) != 0) {
        key.text = static_cast<char>(std::tolower(static_cast<int>(codepoint)));
    }
    return key;
}

unsigned int fontCursorFor(ECursor cursor) {
    switch (cursor) {
    case ECursor::Arrow:
        return XC_left_ptr;
    case ECursor::Hand:
        return XC_hand2;
    case ECursor::IBeam:
        return XC_xterm;
    case ECursor::Cross:
        return XC_crosshair;
    case ECursor::SizeNWSE:
        return XC_bottom_right_corner;
    case ECursor::SizeNESW:
        return XC_bottom_left_corner;
    case ECursor::SizeWE:
        return XC_sb_h_double_arrow;
    case ECursor::SizeNS:
        return XC_sb_v_double_arrow;
    }
    return XC_left_ptr;
}

constexpr unsigned long kDoubleClickMs = 400;
// How long a host has to follow our resize with its own window before we follow its window.
constexpr auto kHostAnswerTime = std::chrono::milliseconds(300);
constexpr int kDoubleClickDistance = 4;

}  // namespace

FocusChange focusChangeOf(int type, int mode, int detail) {
    if (type != FocusIn && type != FocusOut) return FocusChange::Unchanged;
    if (mode != NotifyNormal && mode != NotifyWhileGrabbed) return FocusChange::Unchanged;
    switch (detail) {
    case NotifyAncestor:
    case NotifyVirtual:
    case NotifyNonlinear:
    case NotifyNonlinearVirtual:
        return type == FocusIn ? FocusChange::Gained : FocusChange::Lost;
    default:
        return FocusChange::Unchanged;  // NotifyPointer, NotifyInferior, NotifyPointerRoot, NotifyDetailNone
    }
}

bool isLocalConnection(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

// ---- Shared memory ---------------------------------------------------------------------------

// An image of the window's size in a shared memory segment that the server has attached: a put
// sends only the request, and the server copies the pixels from the segment itself. The segment
// is marked for removal as soon as both sides hold it, so that it goes when we go, however we end.
class X11Window::SharedImage {
public:
    // nullptr when the server cannot attach it (then the connection carries the pixels).
    static std::unique_ptr<SharedImage> create(Display* display, int width, int height) {
        auto shared = std::unique_ptr<SharedImage>(new SharedImage(display));
        shared->image_ =
            XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, nullptr,
                            &shared->segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!shared->image_ || shared->image_->bits_per_pixel != 32) return nullptr;
        const size_t bytes = static_cast<size_t>(shared->image_->bytes_per_line) * static_cast<size_t>(height);
        shared->segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shared->segment_.shmid < 0) return nullptr;
        void* address = shmat(shared->segment_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(shared->segment_.shmid, IPC_RMID, nullptr);
            return nullptr;
        }
        shared->segment_.shmaddr = shared->image_->data = static_cast<char*>(address);
        shared->segment_.readOnly = True;
        // The server's answer (BadAccess from a server that cannot reach the segment) arrives
        // through the error handler, which counts it.
        const unsigned long errorsBefore = errorsSeenOn(display);
        const bool attached = XShmAttach(display, &shared->segment_) != 0;
        XSync(display, False);
        shmctl(shared->segment_.shmid, IPC_RMID, nullptr);
        shared->attached_ = attached && errorsSeenOn(display) == errorsBefore;
        if (!shared->attached_) return nullptr;
        return shared;
    }

    ~SharedImage() {
        if (attached_) {
            // The server may still be reading from the segment; it lets go of it in order.
            XShmDetach(display_, &segment_);
            XSync(display_, False);
        }
        if (segment_.shmaddr) shmdt(segment_.shmaddr);
        if (image_) {
            // Neither the pixels (the segment's, detached above) nor the segment's description
            // (ours) are Xlib's to free.
            image_->data = nullptr;
            image_->obdata = nullptr;
            XDestroyImage(image_);
        }
    }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    uint32_t* row(int y) {
        return reinterpret_cast<uint32_t*>(image_->data + static_cast<ptrdiff_t>(y) * image_->bytes_per_line);
    }
    XImage* image() { return image_; }
    // The server's word that it has finished a put from this segment.
    void completed(XEvent& event) {
        if (reinterpret_cast<XShmCompletionEvent*>(&event)->shmseg == segment_.shmseg) putPending = false;
    }
    // A put the server has not finished yet reads the segment: it must not change meanwhile.
    bool putPending = false;

private:
    explicit SharedImage(Display* display) : display_(display) {}

    Display* display_;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

// ---- Lifetime --------------------------------------------------------------------------------

X11Window::X11Window(EventLoop& loop) : loop_(loop) {}

X11Window::~X11Window() { Close(); }

namespace {

// The window shows 32-bit xRGB pixels as they are: the screen's default visual must be 24-bit
// true colour with the usual channel masks, as every current X server's is.
bool takesXrgbPixels(Display* display) {
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    return DefaultDepth(display, screen) == 24 && visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

}  // namespace

bool X11Window::Connect() {
    if (display_) return false;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    registerDisplay(display_);
    if (!takesXrgbPixels(display_)) {
        Close();
        return false;
    }
    // The server reads a shared image in its own byte order, with no conversion on the way.
    constexpr int kNativeByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    shareMemory_ = isLocalConnection(ConnectionNumber(display_)) && XShmQueryExtension(display_) &&
                   ImageByteOrder(display_) == kNativeByteOrder;
    if (shareMemory_) shmCompletionType_ = XShmGetEventBase(display_) + ShmCompletion;
    return true;
}

bool X11Window::Open(void* parent, IGraphics& graphics) {
    if (!display_ || !parent || windowAlive_) return false;
    graphics_ = &graphics;
    parent_ = reinterpret_cast<uintptr_t>(parent);
    windowWidth_ = graphics.WindowWidth();
    windowHeight_ = graphics.WindowHeight();
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    // No background: the server leaves grown or exposed areas as they are until we paint them,
    // instead of flashing them black first.
    attributes.background_pixmap = 0;
    attributes.border_pixel = 0;
    // Our own visual and colormap: the host's window may use another (a 32-bit one, say).
    attributes.colormap = DefaultColormap(display_, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | KeyPressMask | FocusChangeMask | StructureNotifyMask |
                            VisibilityChangeMask;
    window_ = XCreateWindow(display_, parent_, 0, 0, static_cast<unsigned>(windowWidth_),
                            static_cast<unsigned>(windowHeight_), 0, DefaultDepth(display_, screen), InputOutput,
                            DefaultVisual(display_, screen), CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask,
                            &attributes);
    windowAlive_ = true;
    // XEmbed: version 0, mapped; some hosts show only children that carry this flag.
    const Atom embedInfo = XInternAtom(display_, "_XEMBED_INFO", False);
    const long info[2] = {0, 1};
    XChangeProperty(display_, window_, embedInfo, embedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    XMapWindow(display_, window_);
    openInputMethod();
    watchAncestors();
    createSurfaces(windowWidth_, windowHeight_);
    updateViewable();

    events_ = loop_.WatchDescriptor(ConnectionNumber(display_), [this] { processEvents(); });
    frameTimer_ = loop_.StartTimer(static_cast<unsigned>(1000 / std::max(1, graphics.FPS())), [this] {
        processEvents();
        checkParentSize();
        paint();
    });
    return true;
}

void X11Window::Close() {
    for (EventLoop::Registration* registration : {&events_, &frameTimer_}) {
        if (*registration != 0) loop_.Stop(*registration);
        *registration = 0;
    }
    graphics_ = nullptr;
    resizeHandler_ = nullptr;
    followParent_ = false;
    parentCheckDue_ = false;
    if (!display_) return;
    closeInputMethod();
    destroySurfaces();
    if (gc_) XFreeGC(display_, gc_);
    gc_ = nullptr;
    if (windowAlive_) XDestroyWindow(display_, window_);
    windowAlive_ = false;
    window_ = 0;
    for (const auto& [shape, cursor] : cursors_)
        XFreeCursor(display_, cursor);
    cursors_.clear();
    XSync(display_, False);
    unregisterDisplay(display_);
    XCloseDisplay(display_);
    display_ = nullptr;
}

void X11Window::SetSize(int width, int height) { resizeWindow(width, height); }

void X11Window::UpdateMargins() { fillMargins(); }

void X11Window::SetResizeHandler(std::function<void(int width, int height)> handler, bool followParent) {
    resizeHandler_ = std::move(handler);
    followParent_ = followParent;
    // The host's answer to the size the window opened at.
    scheduleParentCheck();
}

void X11Window::scheduleParentCheck() {
    parentCheckDue_ = followParent_;
    parentCheckAt_ = std::chrono::steady_clock::now() + kHostAnswerTime;
}

void X11Window::resizedByOthers(int width, int height) {
    if (width <= 0 || height <= 0 || (width == windowWidth_ && height == windowHeight_)) return;
    if (resizeHandler_)
        resizeHandler_(width, height);
    else
        resizeWindow(width, height);
}

void X11Window::checkParentSize() {
    if (!parentCheckDue_ || std::chrono::steady_clock::now() < parentCheckAt_) return;
    parentCheckDue_ = false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, parent_, &attributes)) resizedByOthers(attributes.width, attributes.height);
}

void X11Window::Paint() { paint(); }

void X11Window::resizeWindow(int width, int height) {
    if (!display_ || (width == windowWidth_ && height == windowHeight_)) return;
    windowWidth_ = width;
    windowHeight_ = height;
    scheduleParentCheck();
    if (windowAlive_) {
        resizeRequestSerial_ = NextRequest(display_);
        XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(display_);
    }
    destroySurfaces();
    createSurfaces(width, height);
    if (graphics_) graphics_->SetAllControlsDirty();
}

void X11Window::createSurfaces(int width, int height) {
    backBuffer_.Resize(width, height);
    if (!gc_) gc_ = XCreateGC(display_, window_, 0, nullptr);
    if (shareMemory_ && width > 0 && height > 0) {
        sharedImage_ = SharedImage::create(display_, width, height);
        // A server that refused once refuses again: the connection carries the pixels from now on.
        shareMemory_ = sharedImage_ != nullptr;
    }
    fillMargins();
}

void X11Window::fillMargins() {
    if (graphics_ && FillOutsideEditor(backBuffer_, *graphics_)) exposed_ = true;
}

void X11Window::destroySurfaces() {
    sharedImage_.reset();
    backBuffer_.Resize(0, 0);
}

float X11Window::ScreenScale() const {
    // Xft.dpi / 96, the desktop's text scale; 1 when it is not set.
    float scale = 1.f;
    const char* resources = XResourceManagerString(display_);
    if (!resources) return scale;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database) return scale;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const float dpi = std::strtof(value.addr, nullptr);
        if (dpi > 0.f && std::isfinite(dpi)) scale = dpi / 96.f;
    }
    XrmDestroyDatabase(database);
    return scale;
}

void X11Window::ShowCursor(ECursor cursor) {
    if (!display_ || !windowAlive_) return;
    auto found = cursors_.find(cursor);
    if (found == cursors_.end())
        found = cursors_.emplace(cursor, XCreateFontCursor(display_, fontCursorFor(cursor))).first;
    XDefineCursor(display_, window_, found->second);
    XFlush(display_);
}

void X11Window::SetKeyboardFocus(bool focus) {
    if (!display_ || !windowAlive_) return;
    // Only while a text field is open; otherwise the host keeps its keyboard. It goes back to the
    // window that had it (the host's top-level, usually), so that the host's keys work again,
    // unless another window has taken it meanwhile.
    Window focused = 0;
    int revertTo = 0;
    XGetInputFocus(display_, &focused, &revertTo);
    Window target = window_;
    if (focus) {
        previousFocus_ = focused;
    } else {
        if (focused != window_) return;
        const bool previousIsWindow = previousFocus_ != 0 && previousFocus_ != PointerRoot && previousFocus_ != window_;
        target = previousIsWindow ? previousFocus_ : parent_;
    }
    focusRequestSerial_ = NextRequest(display_);
    XSetInputFocus(display_, target, RevertToParent, CurrentTime);
    XFlush(display_);
}

void X11Window::processEvents() {
    while (display_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // The input method takes the keys that only start a character (a dead key, a compose
        // sequence) and hands the composed one back later.
        if (XFilterEvent(&event, 0)) continue;
        if (event.type == shmCompletionType_ && sharedImage_) sharedImage_->completed(event);
        if (!graphics_) continue;
        const float scale = graphics_->GetTotalScale();
        switch (event.type) {
        case Expose:
            exposed_ = true;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) windowAlive_ = false;
            break;
        case ReparentNotify:
            watchAncestors();
            updateViewable();
            break;
        case MapNotify:
        case UnmapNotify:
            updateViewable();
            break;
        case ConfigureNotify: {
            const XConfigureEvent& configure = event.xconfigure;
            // VST3 hosts size the view through onSize alone, and some resize the editor's window
            // on their own in between to sizes it left already.
            if (followParent_ && (configure.window == window_ || configure.window == parent_) &&
                configure.serial >= resizeRequestSerial_)
                resizedByOthers(configure.width, configure.height);
            break;
        }
        case VisibilityNotify:
            if (event.xvisibility.window == window_) {
                const bool obscured = event.xvisibility.state == VisibilityFullyObscured;
                if (obscured_ && !obscured) exposed_ = true;
                obscured_ = obscured;
            }
            break;
        case ButtonPress: {
            const XButtonEvent& b = event.xbutton;
            const float x = static_cast<float>(b.x) / scale;
            const float y = static_cast<float>(b.y) / scale;
            mouseX_ = x;
            mouseY_ = y;
            IMouseMod mod = modifiersFromState(b.state);
            if (b.button == Button4 || b.button == Button5) {
                graphics_->OnMouseWheel(x, y, mod, b.button == Button4 ? 1.f : -1.f);
                break;
            }
            if (b.button != Button1 && b.button != Button3) break;
            mod.L = b.button == Button1;
            mod.R = b.button == Button3;
            const bool doubleClick = b.button == lastPressButton_ && b.time - lastPressTime_ <= kDoubleClickMs &&
                                     std::abs(b.x - lastPressX_) <= kDoubleClickDistance &&
                                     std::abs(b.y - lastPressY_) <= kDoubleClickDistance;
            lastPressButton_ = doubleClick ? 0 : b.button;
            lastPressTime_ = b.time;
            lastPressX_ = b.x;
            lastPressY_ = b.y;
            if (doubleClick)
                graphics_->OnMouseDblClick(x, y, mod);
            else
                graphics_->OnMouseDown(x, y, mod);
            break;
        }
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            if (b.button != Button1 && b.button != Button3) break;
            IMouseMod mod = modifiersFromState(b.state);
            mod.L = b.button == Button1;
            mod.R = b.button == Button3;
            graphics_->OnMouseUp(static_cast<float>(b.x) / scale, static_cast<float>(b.y) / scale, mod);
            break;
        }
        case MotionNotify: {
            XEvent latest = event;
            while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &latest)) {
            }
            const XMotionEvent& m = latest.xmotion;
            mouseX_ = static_cast<float>(m.x) / scale;
            mouseY_ = static_cast<float>(m.y) / scale;
            graphics_->OnMouseMove(mouseX_, mouseY_, modifiersFromState(m.state));
            break;
        }
        case LeaveNotify:
            if (event.xcrossing.mode == NotifyNormal) graphics_->OnMouseLeave();
            break;
        case KeyPress:
            graphics_->OnKeyDown(decodeKey(event));
            break;
        case FocusIn:
            if (inputContext_ &&
                focusChangeOf(event.type, event.xfocus.mode, event.xfocus.detail) == FocusChange::Gained)
                XSetICFocus(inputContext_);
            break;
        case FocusOut:
            if (inputContext_ && focusChangeOf(event.type, event.xfocus.mode, event.xfocus.detail) == FocusChange::Lost)
                XUnsetICFocus(inputContext_);
            // Only a loss that happened after we last took or gave the focus: the FocusOut of an
            // earlier release must not close a field opened since.
            if (focusChangeOf(event.type, event.xfocus.mode, event.xfocus.detail) == FocusChange::Lost &&
                event.xfocus.serial >= focusRequestSerial_)
                graphics_->OnFocusLost();
            break;
        default:
            break;
        }
    }
}

void X11Window::openInputMethod() {
    // The user's input method (XMODIFIERS) if there is one, else Xlib's own, which composes
    // dead keys from the locale's compose table.
    inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (!inputMethod_ && XSetLocaleModifiers("@im=none")) inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (!inputMethod_) return;
    inputContext_ = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_,
                              XNFocusWindow, window_, nullptr);
    if (!inputContext_) return;
    // The events the input method needs on our window besides our own.
    long filterEvents = 0;
    if (!XGetICValues(inputContext_, XNFilterEvents, &filterEvents, nullptr) && filterEvents) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        XSelectInput(display_, window_, attributes.your_event_mask | filterEvents);
    }
}

void X11Window::closeInputMethod() {
    if (inputContext_) XDestroyIC(inputContext_);
    inputContext_ = nullptr;
    if (inputMethod_) XCloseIM(inputMethod_);
    inputMethod_ = nullptr;
}

IKeyPress X11Window::decodeKey(XEvent& keyPress) {
    XKeyEvent& event = keyPress.xkey;
    KeySym keysym = NoSymbol;
    if (!inputContext_) {
        char ignored[16];
        XLookupString(&event, ignored, sizeof ignored, &keysym, nullptr);
        return keyFromKeysym(keysym, event.state);
    }
    std::string text(32, '\0');
    Status status = 0;
    int length = Xutf8LookupString(inputContext_, &event, text.data(), static_cast<int>(text.size()), &keysym, &status);
    if (status == XBufferOverflow) {
        text.resize(static_cast<size_t>(length));
        length = Xutf8LookupString(inputContext_, &event, text.data(), static_cast<int>(text.size()), &keysym, &status);
    }
    const bool hasText = (status == XLookupChars || status == XLookupBoth) && length > 0;
    const bool hasKeysym = status == XLookupKeySym || status == XLookupBoth;
    IKeyPress key = keyFromKeysym(hasKeysym ? keysym : NoSymbol, event.state);
    // Editing keys by their keysym; everything else is the text the input method made of it, in
    // any script.
    if (key.key == IKeyPress::Key::Other || key.key == IKeyPress::Key::Character) {
        text.resize(hasText ? static_cast<size_t>(length) : 0);
        if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F && !key.control) {
            key.key = IKeyPress::Key::Character;
            key.text = text;
        }
    }
    return key;
}

void X11Window::watchAncestors() {
    if (!windowAlive_) return;
    Window current = window_;
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return;
        if (children) XFree(children);
        if (parent == 0 || parent == root) return;
        // Our own event mask on the host's window; the host's masks are its connection's own.
        XSelectInput(display_, parent, StructureNotifyMask);
        current = parent;
    }
}

void X11Window::updateViewable() {
    XWindowAttributes attributes{};
    const bool viewable =
        windowAlive_ && XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable;
    if (viewable && !viewable_) exposed_ = true;
    viewable_ = viewable;
}

void X11Window::paint() {
    if (!graphics_ || !windowAlive_ || backBuffer_.pixels.empty() || !viewable_ || obscured_) return;
    const bool dirty = graphics_->CollectDirtyAreas(dirtyAreas_);
    if (dirty) graphics_->DrawAreas(backBuffer_, dirtyAreas_);
    if (!dirty && !exposed_) return;
    if (exposed_) {
        dirtyAreas_.clear();
        dirtyAreas_.push_back(
            {0.f, 0.f, static_cast<float>(backBuffer_.width), static_cast<float>(backBuffer_.height)});
    }
    putAreas(dirtyAreas_);
    exposed_ = false;
    XFlush(display_);
}

void X11Window::putAreas(const std::vector<IRECT>& areas) {
    // The back buffer's pixels (32-bit xRGB in the machine's byte order) go to the window as they
    // are, which a 24-bit true-colour visual takes without conversion.
    const int width = backBuffer_.width;
    const int height = backBuffer_.height;
    const auto forEachArea = [&](const auto& put) {
        for (const IRECT& area : areas) {
            const int left = std::clamp(static_cast<int>(area.L), 0, width);
            const int top = std::clamp(static_cast<int>(area.T), 0, height);
            const int right = std::clamp(static_cast<int>(area.R), 0, width);
            const int bottom = std::clamp(static_cast<int>(area.B), 0, height);
            if (right > left && bottom > top) put(left, top, right - left, bottom - top);
        }
    };
    if (sharedImage_) {
        // The server may still be copying the last frame from the segment (it says when it is
        // done); waiting for it is rare at our frame rate, and short.
        if (sharedImage_->putPending) XSync(display_, False);
        sharedImage_->putPending = false;
        size_t puts = 0;
        forEachArea([&](int left, int top, int areaWidth, int areaHeight) {
            for (int y = top; y < top + areaHeight; ++y)
                std::memcpy(sharedImage_->row(y) + left, backBuffer_.Row(y) + left,
                            static_cast<size_t>(areaWidth) * sizeof(uint32_t));
            ++puts;
        });
        sharedImage_->putPending = puts > 0;
        // Only the last put of a frame asks for the completion event: the server handles them in order.
        forEachArea([&](int left, int top, int areaWidth, int areaHeight) {
            XShmPutImage(display_, window_, gc_, sharedImage_->image(), left, top, left, top,
                         static_cast<unsigned>(areaWidth), static_cast<unsigned>(areaHeight), --puts == 0);
        });
        return;
    }
    XImage* image = XCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(backBuffer_.pixels.data()), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, width * 4);
    if (!image) return;
    image->byte_order = LSBFirst;
    forEachArea([&](int left, int top, int areaWidth, int areaHeight) {
        XPutImage(display_, window_, gc_, image, left, top, left, top, static_cast<unsigned>(areaWidth),
                  static_cast<unsigned>(areaHeight));
    });
    image->data = nullptr;  // the pixels belong to the back buffer
    XDestroyImage(image);
}

}  // namespace framework
