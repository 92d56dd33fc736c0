/*
 * Adapts the host's IPlugView calls onto an EditorView. attached opens a Vst3ViewPlatform for the
 * current frame and hands its window and loop to the view; removed closes both. Sizing, scale,
 * wheel and key calls are forwarded, and the view's own size requests go back to the frame through
 * RequestHostResize. Every call that reaches editor code runs through guarded, so an exception
 * becomes a failure result. The object deletes itself when its count reaches zero, and it holds a
 * reference to the frame from setFrame until the frame is replaced or the object is destroyed.
 */
#include "framework/vst3/Vst3PlugView.h"

#include "framework/Text.h"
#include "framework/vst3/Guarded.h"
#include "framework/vst3/Vst3ViewPlatform.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace framework {

namespace {

// Named key codes win over the character. Otherwise a printable character becomes text; with
// control held, the key stays unnamed and the text carries the lowercase letter. Example: control
// with character 'C' gives "c", and control with character 3 gives 'a' + 3 - 1, also "c".
IKeyPress keyFromVst3(vst3::char16 character, vst3::int16 keyCode, vst3::int16 modifiers) {
    IKeyPress key;
    key.shift = (modifiers & vst3::kShiftKey) != 0;
    key.control = (modifiers & vst3::kControlKey) != 0;
    using Key = IKeyPress::Key;
    switch (keyCode) {
    case vst3::KEY_BACK:
        key.key = Key::Backspace;
        return key;
    case vst3::KEY_DELETE:
        key.key = Key::Delete;
        return key;
    case vst3::KEY_LEFT:
        key.key = Key::Left;
        return key;
    case vst3::KEY_RIGHT:
        key.key = Key::Right;
        return key;
    case vst3::KEY_UP:
        key.key = Key::Up;
        return key;
    case vst3::KEY_DOWN:
        key.key = Key::Down;
        return key;
    case vst3::KEY_HOME:
        key.key = Key::Home;
        return key;
    case vst3::KEY_END:
        key.key = Key::End;
        return key;
    case vst3::KEY_RETURN:
    case vst3::KEY_ENTER:
        key.key = Key::Enter;
        return key;
    case vst3::KEY_ESCAPE:
        key.key = Key::Escape;
        return key;
    case vst3::KEY_TAB:
        key.key = Key::Tab;
        return key;
    case vst3::KEY_SPACE:
        key.key = Key::Character;
        key.text = codePointToUtf8(U' ');
        return key;
    default:
        break;
    }
    // Surrogates are halves of a character; the host cannot deliver the whole one here.
    if (character >= 0x20 && (character < 0xD800 || character > 0xDFFF) && !key.control) {
        key.key = Key::Character;
        key.text = codePointToUtf8(character);
    } else if (key.control && character < 0x80 && std::isalpha(static_cast<int>(character)) != 0) {
        key.text = static_cast<char>(std::tolower(static_cast<int>(character)));
    } else if (key.control && character >= 1 && character <= 26) {
        // Some hosts send the control code a terminal would: 1 for A up to 26 for Z.
        key.text = static_cast<char>('a' + character - 1);
    }
    return key;
}

}  // namespace

Vst3PlugView::Vst3PlugView(EditorDelegate& delegate, std::function<void()> idleTick)
    : view_(delegate, std::move(idleTick), *this) {}

Vst3PlugView::~Vst3PlugView() {
    // Closes the editor and platform if the host never called removed(), before the frame
    // reference goes.
    detach();
    if (frame_) frame_->release();
}

vst3::tresult Vst3PlugView::queryInterface(const vst3::TUID iid, void** object) {
    if (!object) return vst3::kInvalidArgument;
    // Each interface gets the pointer of its own base, since the two bases sit at different
    // addresses within the object.
    if (vst3::FUnknown::iid.matches(iid) || vst3::IPlugView::iid.matches(iid))
        *object = static_cast<vst3::IPlugView*>(this);
    else if (vst3::IPlugViewContentScaleSupport::iid.matches(iid))
        *object = static_cast<vst3::IPlugViewContentScaleSupport*>(this);
    else {
        *object = nullptr;
        return vst3::kNoInterface;
    }
    addRef();
    return vst3::kResultOk;
}

vst3::uint32 Vst3PlugView::addRef() { return ++refCount_; }

vst3::uint32 Vst3PlugView::release() {
    const vst3::uint32 left = --refCount_;
    // The last release deletes the view; the destructor then closes any editor still open.
    if (left == 0) delete this;
    return left;
}

vst3::tresult Vst3PlugView::isPlatformTypeSupported(vst3::FIDString type) {
    // Only the one type named by this build's platform file is accepted; a null type counts as
    // unsupported.
    return type && std::strcmp(type, Vst3ViewPlatform::kType) == 0 ? vst3::kResultTrue : vst3::kResultFalse;
}

vst3::tresult Vst3PlugView::attached(void* parent, vst3::FIDString type) {
    return guarded([&] {
        try {
            return attach(parent, type);
        } catch (...) {
            detach();  // nothing of a half-opened editor stays behind
            throw;
        }
    });
}

vst3::tresult Vst3PlugView::attach(void* parent, vst3::FIDString type) {
    // A second attach while the view is open, or while a platform is still held, is refused rather
    // than stacking windows.
    if (!parent || isPlatformTypeSupported(type) != vst3::kResultTrue || view_.IsOpen() || platform_)
        return vst3::kResultFalse;
    // The platform is built from whatever frame is set now; on X11, a null frame or one without a
    // run loop gives no platform and the attach fails.
    platform_ = Vst3ViewPlatform::Open(frame_);
    if (!platform_) return vst3::kResultFalse;
    if (!view_.Open(parent, platform_->MakeWindow(), platform_->Loop())) {
        // Drops the platform opened above, so a later attached can start from scratch.
        detach();
        return vst3::kResultFalse;
    }
    return vst3::kResultOk;
}

vst3::tresult Vst3PlugView::removed() {
    // When nothing is open, the call answers false without running detach.
    if (!view_.IsOpen() && !platform_) return vst3::kResultFalse;
    return guarded([&] {
        detach();
        return vst3::kResultOk;
    });
}

void Vst3PlugView::detach() {
    view_.Close();
    platform_.reset();
}

vst3::tresult Vst3PlugView::getSize(vst3::ViewRect* size) {
    if (!size) return vst3::kInvalidArgument;
    return guarded([&] {
        const EditorView::Size reported = view_.ReportSize();
        // A view that reports no positive size gives the host a failure instead of an empty rect.
        if (reported.width <= 0 || reported.height <= 0) return vst3::kResultFalse;
        *size = {0, 0, reported.width, reported.height};
        return vst3::kResultOk;
    });
}

vst3::tresult Vst3PlugView::onSize(vst3::ViewRect* newSize) {
    if (!newSize) return vst3::kInvalidArgument;
    return guarded([&] {
        const int width = newSize->getWidth();
        const int height = newSize->getHeight();
        if (width <= 0 || height <= 0) return vst3::kInvalidArgument;
        view_.SetHostSize(width, height);
        return vst3::kResultOk;
    });
}

// Only the plug-in sizes the window (menu and corner grip), each time through resizeView. A
// host that lets the user resize its frame (Ardour) would otherwise keep the frame's minimum
// at the size the view opened with, so that the editor could never become smaller.
vst3::tresult Vst3PlugView::canResize() { return vst3::kResultFalse; }

vst3::tresult Vst3PlugView::checkSizeConstraint(vst3::ViewRect* rect) {
    if (!rect) return vst3::kInvalidArgument;
    return guarded([&] {
        int width = rect->getWidth();
        int height = rect->getHeight();
        // ConstrainSize adjusts width and height in place, and the rect keeps its left and top.
        // Example: a rect at 10,10 asking 50 by 50 that comes back as 200 by 150 becomes 10,10 to
        // 210,160.
        view_.ConstrainSize(width, height);
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return vst3::kResultTrue;
    });
}

vst3::tresult Vst3PlugView::setContentScaleFactor(float factor) {
    // The negated comparison also rejects NaN, which fails every comparison, and isfinite rejects
    // infinity.
    if (!(factor > 0.f) || !std::isfinite(factor)) return vst3::kInvalidArgument;
    return guarded([&] {
        view_.SetContentScale(factor);
        return vst3::kResultTrue;
    });
}

bool Vst3PlugView::RequestHostResize(int width, int height) {
    vst3::ViewRect rect{0, 0, width, height};
    // Without a frame the request fails; with one, only kResultOk counts as accepted.
    return frame_ && frame_->resizeView(this, &rect) == vst3::kResultOk;
}

vst3::tresult Vst3PlugView::onWheel(float distance) {
    if (!view_.IsOpen()) return vst3::kResultFalse;
    return guarded([&] {
        view_.OnHostWheel(distance);
        return vst3::kResultTrue;
    });
}

vst3::tresult Vst3PlugView::onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) {
    if (!view_.IsOpen()) return vst3::kResultFalse;
    return guarded(
        [&] { return view_.OnHostKey(keyFromVst3(key, keyCode, modifiers)) ? vst3::kResultTrue : vst3::kResultFalse; });
}

// Key releases are never consumed, so the host keeps them.
vst3::tresult Vst3PlugView::onKeyUp(vst3::char16, vst3::int16, vst3::int16) { return vst3::kResultFalse; }

vst3::tresult Vst3PlugView::onFocus(vst3::TBool) { return vst3::kResultOk; }

vst3::tresult Vst3PlugView::setFrame(vst3::IPlugFrame* frame) {
    // The new frame is referenced before the old one is released, so passing the same frame twice
    // leaves it alive. setFrame(nullptr) only drops the reference, and an open platform keeps what
    // it took from the frame.
    if (frame) frame->addRef();
    if (frame_) frame_->release();
    frame_ = frame;
    return vst3::kResultOk;
}

}  // namespace framework
