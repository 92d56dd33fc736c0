#pragma once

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

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_surface cairo_surface_t;

namespace framework {

class EditorDelegate;
struct LoadedFont;

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxResult { Ok, Yes, No };

// What the window showing a graphics context offers it. The X11 view implements it; a context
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
    bool WritePng(const std::string& path) const;
};

// The editor's graphics context: a window of a base size (in base pixels) shown at a draw scale,
// on a screen whose own scale (dots per inch / 96) multiplies it once more. Physical size =
// base size x draw scale x screen scale, rounded. It owns the attached controls, draws them with
// Cairo, routes mouse and keyboard events to them, and draws its own overlays (text entry,
// popup menu, message box) above them. None of the overlays blocks: each completes later
// through its callback.
//
// Every operation runs on the [UI thread].
class IGraphics {
public:
    IGraphics(EditorDelegate& delegate, int baseWidth, int baseHeight, int fps, float drawScale);
    ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    EditorDelegate& GetDelegate() const { return delegate_; }

    // --- Size and scale ---------------------------------------------------------------------
    int Width() const { return width_; }
    int Height() const { return height_; }
    int FPS() const { return fps_; }
    float GetDrawScale() const { return drawScale_; }
    float GetScreenScale() const { return screenScale_; }
    float GetTotalScale() const { return drawScale_ * screenScale_; }
    // The window size in physical pixels.
    int WindowWidth() const;
    int WindowHeight() const;
    void SetScreenScale(float scale);
    // Resizes to a base size at a draw scale; with platformResize the host window is asked to
    // follow (else the caller already knows the window's size, for example from the host).
    void Resize(int baseWidth, int baseHeight, float drawScale, bool platformResize = true);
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

    // --- Drawing (inside Draw of a control; angles in degrees, 0 up, clockwise) -----------
    void FillRect(const IColor& color, const IRECT& r);
    void DrawRect(const IColor& color, const IRECT& r, float thickness = 1.f);
    void FillRoundRect(const IColor& color, const IRECT& r, float cornerRadius);
    void DrawRoundRect(const IColor& color, const IRECT& r, float cornerRadius, float thickness = 1.f);
    void FillEllipse(const IColor& color, const IRECT& r);
    void DrawEllipse(const IColor& color, const IRECT& r, float thickness = 1.f);
    void FillCircle(const IColor& color, float cx, float cy, float radius);
    void DrawCircle(const IColor& color, float cx, float cy, float radius, float thickness = 1.f);
    void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3);
    void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, float thickness = 1.f);
    // An arc of radius r around (cx, cy) from angle a1 to a2 (a1 <= a2).
    void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, float thickness = 1.f);
    // A line along the ray at angle from radius rMin to radius rMax.
    void DrawRadialLine(const IColor& color, float cx, float cy, float angle, float rMin, float rMax,
                        float thickness = 1.f);
    // Text in one line, aligned inside r by the style's alignment.
    void DrawText(const IText& text, const std::string& str, const IRECT& r);
    // The advance width of str in base pixels; works outside Draw too.
    float MeasureText(const IText& text, const std::string& str) const;
    // str as it fits into width (base pixels): itself, or as many of its first characters as fit
    // followed by "…" (only "…" when none fits).
    std::string FitWithEllipsis(const IText& text, const std::string& str, float width) const;
    void DrawSVG(const ISVG& svg, const IRECT& r);

    // --- Interaction ------------------------------------------------------------------------
    // Sets the mouse cursor; returns the one that was active.
    ECursor SetMouseCursor(ECursor cursor);
    ECursor GetMouseCursor() const { return cursor_; }
    // A single-line text field over bounds, pre-filled with initial; the result goes to
    // control.OnTextEntryCompletion (Enter or a click elsewhere confirms, Escape cancels).
    void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial,
                         int maxLength);
    // Opens menu anchored at anchor; the result goes to control.OnPopupMenuSelection.
    void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor);
    // A modal message box over the editor; completion receives the answer. Escape or closing
    // the editor answers No (YesNo) or Ok (Ok).
    void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxButtons buttons,
                        std::function<void(MessageBoxResult)> completion);
    // The framework's value prompt for control's parameter (see IControl::PromptUserInput).
    void PromptUserInput(IControl& control, const IRECT& bounds);
    // Opens url in the user's web browser without waiting for it; false when it could not start.
    bool OpenURL(const std::string& url);

    // --- Events from the window (base pixels) -------------------------------------------------
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    // Movement with a button held goes to the control that took the press; without, it is a hover.
    void OnMouseMove(float x, float y, const IMouseMod& mod);
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    void OnMouseLeave();
    // Returns whether the key was used (by an open text field, menu or message box).
    bool OnKeyDown(const IKeyPress& key);
    // Another window took the keyboard focus: an open text field is cancelled, never confirmed
    // (what it holds may be half typed).
    void OnFocusLost();
    // Closes every overlay (cancelling a text field and a menu, answering a message box as
    // Escape would). The view calls it before the editor closes.
    void CloseOverlays();

    // --- Rendering ------------------------------------------------------------------------------
    // Redraws area (base pixels) on the next frame whatever the controls there say.
    void Invalidate(const IRECT& area);
    // The window's background image is out of date (a control's background part changed); it
    // is rebuilt before the next drawing. The caller invalidates the areas that show it.
    void InvalidateBackground() { backgroundValid_ = false; }
    // The areas that need redrawing, in whole physical pixels: one per dirty control or
    // invalidated area, overlapping ones merged. False when there are none.
    bool CollectDirtyAreas(std::vector<IRECT>& pixelAreas);
    // Whether anything needs redrawing; area receives the union of what does (base pixels).
    bool IsDirty(IRECT& area);
    // Draws the areas (whole physical pixels, from CollectDirtyAreas) onto cr, whose origin is the
    // window's top left in physical pixels: each starts from the background image, then the
    // controls that reach into it are drawn, each clipped to its drawing rectangle. Clears the
    // dirty state of every control.
    void DrawAreas(cairo_t* cr, const std::vector<IRECT>& pixelAreas);
    // Draws everything inside area (base pixels), as DrawAreas does.
    void Draw(cairo_t* cr, const IRECT& area);
    // Draws the whole window into an image of its physical size.
    OffscreenImage RenderOffscreen();
    // The whole physical pixels that r (base pixels) touches, within the window.
    IRECT PixelBox(const IRECT& r) const;

    void SetPlatform(IGraphicsPlatform* platform) { platform_ = platform; }

    // For the overlays, which are drawn by the same operations.
    struct Overlay;

private:
    friend class IControl;
    IControl* ControlAt(float x, float y) const;
    void SetMouseOverControl(IControl* control, float x, float y, const IMouseMod& mod);
    void ForgetControl(const IControl* control);
    const LoadedFont* FindFont(const std::string& name) const;
    void SetFontOn(cairo_t* cr, const IText& text) const;
    // Ends any gesture and starts one on the control under (x, y); that control, or nullptr.
    IControl* BeginMouseGesture(float x, float y);
    void EndMouseGesture();
    // Rebuilds the background image when it is out of date or the window's size changed, and
    // decides which controls' background parts it holds: those that no control drawn in front
    // of the background and attached before them overlaps, so that the drawing order is kept.
    void UpdateBackground();
    void OpenOverlay(std::unique_ptr<Overlay> overlay);
    // Takes the overlay away, then reports its result (cancelled: as Escape would).
    void FinishOverlay(bool cancel);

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
    std::vector<IRECT> forcedDirty_;  // base pixels
    cairo_surface_t* background_ = nullptr;
    bool backgroundValid_ = false;
    std::vector<IRECT> foregroundBoxes_;  // scratch of UpdateBackground
    ECursor cursor_ = ECursor::Arrow;
    std::map<std::string, const LoadedFont*> fonts_;
    cairo_t* cr_ = nullptr;  // set while drawing
    cairo_t* measureContext_ = nullptr;
    std::unique_ptr<Overlay> overlay_;
    IGraphicsPlatform* platform_ = nullptr;
};

}  // namespace framework
