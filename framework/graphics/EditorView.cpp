#include "framework/graphics/EditorView.h"

#include "framework/EditorDelegate.h"
#include "framework/Guarded.h"

#include <cmath>

namespace framework {

EditorView::EditorView(EditorDelegate& delegate, std::function<void()> idleTick, ViewHost& host)
    : delegate_(delegate), idleTick_(std::move(idleTick)), host_(host) {}

EditorView::~EditorView() { Close(); }

bool EditorView::Open(void* parent, std::unique_ptr<PlatformWindow> window, EventLoop& loop) {
    if (!parent || !window || graphics_ || window_) return false;
    try {
        window_ = std::move(window);
        loop_ = &loop;
        if (!window_->Connect()) {
            Close();
            return false;
        }
        graphics_ = delegate_.CreateGraphics();
        if (!graphics_) {
            Close();
            return false;
        }
        graphics_->SetScreenScale(contentScale_ > 0.f ? contentScale_ : window_->ScreenScale());
        graphics_->SetPlatform(this);
        delegate_.SetUI(graphics_.get());
        delegate_.LayoutUI(*graphics_);
        if (!window_->Open(parent, *graphics_)) {
            Close();
            return false;
        }
        window_->SetResizeHandler([this](int width, int height) { SetHostSize(width, height); }, followsParent_);
        idleTimer_ = loop.StartTimer(kIdleTickMs, [this] { idleTick_(); });
    } catch (...) {
        Close();  // nothing of a half-opened editor stays behind
        throw;
    }

    // The screen's scale may have made the window larger or smaller than the size the host asked
    // for before; the host is told.
    const int width = window_->Width();
    const int height = window_->Height();
    if (reported_.width > 0 && (reported_.width != width || reported_.height != height))
        host_.RequestHostResize(width, height);

    // What ran without an editor (or did not run at all) catches up now.
    idleTick_();
    window_->Paint();
    return true;
}

void EditorView::Close() {
    if (idleTimer_ != 0) loop_->Stop(idleTimer_);
    idleTimer_ = 0;
    if (graphics_) {
        // What the editor owes the host and the plug-in is settled first; memory failing there
        // loses that answer, never the close.
        guarded([this] { graphics_->SettleBeforeClose(); });
        graphics_->SetPlatform(nullptr);
        delegate_.SetUI(nullptr);
        graphics_.reset();
    }
    if (window_) window_->Close();
    window_.reset();
    loop_ = nullptr;
}

EditorView::Size EditorView::ReportSize() {
    Size size{graphics_ ? window_->Width() : delegate_.EditorWidth(),
              graphics_ ? window_->Height() : delegate_.EditorHeight()};
    if (size.width <= 0 || size.height <= 0) {
        // Nothing known yet: the size the editor factory would open at.
        const std::unique_ptr<IGraphics> probe = delegate_.CreateGraphics();
        if (!probe) return {};
        if (contentScale_ > 0.f) probe->SetScreenScale(contentScale_);
        size = {probe->WindowWidth(), probe->WindowHeight()};
    }
    reported_ = size;
    return size;
}

void EditorView::SetHostSize(int width, int height) {
    if (graphics_) window_->SetSize(width, height);
    delegate_.OnHostResize(width, height);
    if (graphics_) {
        graphics_->SetAllControlsDirty();
        window_->UpdateMargins();
    }
}

void EditorView::ConstrainSize(int& width, int& height) { delegate_.OnEditorSizeConstraint(width, height); }

void EditorView::SetContentScale(float factor) {
    contentScale_ = factor;
    if (graphics_ && std::abs(graphics_->GetScreenScale() - factor) > 0.001f) {
        graphics_->SetScreenScale(factor);
        RequestResize(graphics_->WindowWidth(), graphics_->WindowHeight());
    }
}

bool EditorView::OnHostKey(const IKeyPress& key) { return graphics_ && graphics_->OnKeyDown(key); }

void EditorView::OnHostWheel(float distance) {
    if (!graphics_) return;
    const PlatformWindow::Point pointer = window_->LastPointer();
    graphics_->OnMouseWheel(pointer.x, pointer.y, {}, distance);
}

void EditorView::RequestResize(int physicalWidth, int physicalHeight) {
    if (!graphics_ || (physicalWidth == window_->Width() && physicalHeight == window_->Height())) return;
    // The host answers with SetHostSize, which resizes the window; a host that refuses leaves the
    // window to us.
    if (!host_.RequestHostResize(physicalWidth, physicalHeight)) window_->SetSize(physicalWidth, physicalHeight);
}

void EditorView::ShowCursor(ECursor cursor) {
    if (window_) window_->ShowCursor(cursor);
}

void EditorView::SetKeyboardFocus(bool focus) {
    if (window_) window_->SetKeyboardFocus(focus);
}

}  // namespace framework
