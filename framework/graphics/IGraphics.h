#pragma once

#include "framework/graphics/Canvas.h"
#include "framework/graphics/Compositor.h"
#include "framework/graphics/ControlHost.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/graphics/ISVG.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace framework {

class EditorDelegate;

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxResult { Ok, Yes, No };

// What the window showing a graphics context offers it. EditorView implements it; a context
// without a window (offscreen rendering, tests) has none and these requests do nothing.
class IGraphicsPlatform {
public:
    // Asks the host window to take this size in physical pixels.
    virtual void RequestResize(int physicalWidth, int physicalHeight) = 0;
    virtual void ShowCursor(ECursor cursor) = 0;
    // A text field opened or closed: take or release the keyboard focus.
    virtual void SetKeyboardFocus(bool focus) = 0;

protected:
    virtual ~IGraphicsPlatform() = default;
};

// A rendered picture of the whole window, premultiplied ARGB pixels in rows.
struct OffscreenImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    // The un-premultiplied colour at a physical pixel ({0,0,0,0} outside the image).
    IColor PixelAt(int x, int y) const;
    // Written by the drawing library (CairoCanvas.cpp).
    bool WritePng(const std::string& path) const;
};

// The editor's graphics context: a window of a base size (in base pixels) shown at a draw scale,
// on a screen whose own scale (dots per inch / 96) multiplies it once more. Physical size =
// base size x draw scale x screen scale, rounded. It owns the attached controls (which see it as
// their ControlHost), routes mouse and keyboard events to them, has the compositor draw them on a
// canvas, and draws its own overlays (text entry, popup menu, message box) above them. None of
// the overlays blocks: each completes later through its callback.
//
// Every operation runs on the [UI thread].
class IGraphics final : public ControlHost {
public:
    IGraphics(EditorDelegate& delegate, int baseWidth, int baseHeight, int fps, float drawScale);
    ~IGraphics() override;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    EditorDelegate& GetDelegate() const override { return delegate_; }

    // --- Size and scale ---------------------------------------------------------------------
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int FPS() const { return fps_; }
    float GetDrawScale() const override { return drawScale_; }
    float GetScreenScale() const { return screenScale_; }
    float GetTotalScale() const { return drawScale_ * screenScale_; }
    // The window size in physical pixels.
    int WindowWidth() const;
    int WindowHeight() const;
    void SetScreenScale(float scale);
    // Resizes to a base size at a draw scale; with platformResize the host window is asked to
    // follow (else the caller already knows the window's size, for example from the host).
    void Resize(int baseWidth, int baseHeight, float drawScale, bool platformResize = true) override;
    void EnableMouseOver(bool enable);
    bool MouseOverEnabled() const { return mouseOverEnabled_; }

    // --- Controls ---------------------------------------------------------------------------
    // Attaches a control (drawn above the ones attached before it) and takes ownership. A control
    // bound to a parameter starts with the parameter's current value.
    IControl* AttachControl(std::unique_ptr<IControl> control, int tag = kNoTag, const std::string& group = "");
    template <class T>
    T* Attach(std::unique_ptr<T> control, int tag = kNoTag, const std::string& group = "") {
        T* raw = control.get();
        AttachControl(std::move(control), tag, group);
        return raw;
    }
    // Attaches a panel of one colour over the whole window; the window shows the same colour
    // where a host makes it larger than the editor.
    void AttachPanelBackground(IColor color);
    IColor GetBackgroundColor() const { return backgroundColor_; }
    int NControls() const { return static_cast<int>(controls_.size()); }
    IControl* GetControl(int index) const;
    // The first control attached with tag, or nullptr.
    IControl* GetControlWithTag(int tag) const;
    void ForControlInGroup(const std::string& group, const std::function<void(IControl&)>& visit) const;
    void ForAllControls(const std::function<void(IControl&)>& visit) const;
    // Removes every control; open overlays that belong to a control are cancelled silently.
    void RemoveAllControls();
    void SetAllControlsDirty();
    // Gives every control bound to a parameter that parameter's current value.
    void UpdateControlsFromParameters();

    // The plug-in shows a parameter's normalised value on every control bound to it.
    void SendParameterValueFromDelegate(int paramIdx, double normalized);
    // The plug-in sends a message to the control with ctrlTag (ignored when there is none or it
    // is disabled).
    void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data);

    // --- Resources --------------------------------------------------------------------------
    // Loads a TrueType font from the module's resources under a font name; false when the
    // resource is missing or unreadable.
    bool LoadFont(const std::string& fontName, const std::string& resourceName);
    // Loads an SVG document from the module's resources (units px at 72 dpi), with an optional CSS
    // stylesheet over the document's own (for example "#arc { stroke: #e9155a !important; }");
    // not valid on failure.
    ISVG LoadSVG(const std::string& resourceName, const std::string& stylesheet = {});

    // The advance width of str in base pixels; the same as a canvas measures at any scale.
    float MeasureText(const IText& text, const std::string& str) const override;
    std::string FitWithEllipsis(const IText& text, const std::string& str, float width) const override;

    // --- Interaction ------------------------------------------------------------------------
    // Sets the mouse cursor; returns the one that was active.
    ECursor SetMouseCursor(ECursor cursor) override;
    ECursor GetMouseCursor() const { return cursor_; }
    void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial,
                         int maxLength) override;
    void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor) override;
    // A modal message box over the editor; completion receives the answer. Escape or closing
    // the editor answers No (YesNo) or Ok (Ok).
    void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxButtons buttons,
                        std::function<void(MessageBoxResult)> completion);
    void PromptUserInput(IControl& control, const IRECT& bounds) override;
    bool OpenURL(const std::string& url) override;

    // --- Events from the window (base pixels) -------------------------------------------------
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    // Movement with a button held goes to the control that took the press; without, it is a hover.
    void OnMouseMove(float x, float y, const IMouseMod& mod);
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    void OnMouseLeave();
    // Returns whether the key was used: by an open text field, menu or message box, or, while
    // none is open, by the key handler.
    bool OnKeyDown(const IKeyPress& key);
    // What the editor does with keys no overlay takes (its shortcuts); it returns whether it used
    // the key. The layout sets it; it goes with the controls.
    void SetKeyHandler(std::function<bool(const IKeyPress&)> handler) { keyHandler_ = std::move(handler); }
    // Another window took the keyboard focus: an open text field is cancelled, never confirmed
    // (what it holds may be half typed). A menu stays open: hosts take the focus back from it.
    void OnFocusLost();
    // Closes every overlay (cancelling a text field and a menu, answering a message box as
    // Escape would).
    void CloseOverlays();
    // The editor is about to close: ends the mouse gesture a held button left open and answers
    // an open overlay as Escape would, with nothing redrawn, so that closing itself needs no
    // memory. What the plug-in does with the gesture's end or the answer may throw.
    void SettleBeforeClose();

    // --- Rendering ------------------------------------------------------------------------------
    void Invalidate(const IRECT& area) override { compositor_.Invalidate(area); }
    void InvalidateBackground() override { compositor_.InvalidateBackground(); }
    // The areas that need redrawing, in whole physical pixels: one per dirty control or
    // invalidated area, overlapping ones merged. False when there are none.
    bool CollectDirtyAreas(std::vector<IRECT>& pixelAreas);
    // Whether anything needs redrawing; area receives the union of what does (base pixels).
    bool IsDirty(IRECT& area);
    // Draws the areas (whole physical pixels, from CollectDirtyAreas) into target, whose top left
    // is the window's (see Compositor::DrawAreas). Clears the dirty state of every control.
    void DrawAreas(PixelBuffer& target, const std::vector<IRECT>& pixelAreas);
    // Draws the whole window into an image of its physical size.
    OffscreenImage RenderOffscreen();
    // The whole physical pixels that r (base pixels) touches, within the window.
    IRECT PixelBox(const IRECT& r) const { return Grid().PixelBox(r); }

    void SetPlatform(IGraphicsPlatform* platform) { platform_ = platform; }

    // For the overlays, which are drawn by the same operations.
    struct Overlay;

private:
    PixelGrid Grid() const { return {GetTotalScale(), WindowWidth(), WindowHeight()}; }
    IControl* ControlAt(float x, float y) const;
    void SetMouseOverControl(IControl* control, float x, float y, const IMouseMod& mod);
    void ForgetControl(const IControl* control);
    // Ends any gesture and starts one on the control under (x, y); that control, or nullptr.
    IControl* BeginMouseGesture(float x, float y);
    void EndMouseGesture();
    void OpenOverlay(std::unique_ptr<Overlay> overlay);
    // Takes the overlay away (redrawing where it was), then reports its result (cancelled: as
    // Escape would).
    void FinishOverlay(bool cancel, bool redraw);
    // The I-beam over an open text field; elsewhere the cursor from before the overlay opened.
    void ShowOverlayCursor(float x, float y);

    EditorDelegate& delegate_;
    int width_;
    int height_;
    int fps_;
    float drawScale_;
    float screenScale_ = 1.f;
    bool mouseOverEnabled_ = false;
    IColor backgroundColor_{255, 0, 0, 0};

    std::vector<std::unique_ptr<IControl>> controls_;
    IControl* mouseOver_ = nullptr;
    IControl* captured_ = nullptr;
    float lastMouseX_ = 0.f;
    float lastMouseY_ = 0.f;
    Compositor compositor_;
    ECursor cursor_ = ECursor::Arrow;
    ECursor cursorOutsideOverlay_ = ECursor::Arrow;
    FontTable fonts_;
    std::unique_ptr<Canvas> measuringCanvas_;
    std::unique_ptr<Overlay> overlay_;
    std::function<bool(const IKeyPress&)> keyHandler_;
    IGraphicsPlatform* platform_ = nullptr;
};

// Where a window's buffer is larger than the editor at its scale, fills the part outside the
// editor with its background colour; false when there is none. [UI thread]
bool FillOutsideEditor(PixelBuffer& buffer, const IGraphics& graphics);

}  // namespace framework
