#pragma once

#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/ISVG.h"

#include <optional>
#include <string>

namespace framework {

class Canvas;
class ControlHost;
class EditorDelegate;
class IPopupMenu;
class Parameter;

// The base of every editor control. A control has a drawing rectangle (bounds) and a target
// rectangle (where it takes the mouse, by default the bounds), optionally a parameter whose
// normalised value (0..1) it shows, a tag and a group name given when it is attached, and
// flags for hidden, ignore-mouse and disabled. The editor (IGraphics) owns attached controls,
// calls Draw for dirty ones on each frame and delivers mouse events in base pixels; a control
// sees the editor only as its ControlHost.
//
// Host edits: a control bound to a parameter tells the host of a user edit with
// SetDirty(true). During a mouse gesture (button down to button up) the editor opens the host
// gesture (begin edit) on the first such value and closes it (end edit) when the button is
// released; outside a gesture each SetDirty(true) is one complete edit (begin, value, end),
// unless the control opened its own with BeginInformHostOfParamChange.
//
// Every operation runs on the [UI thread].
class IControl {
public:
    explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter);
    virtual ~IControl();
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // --- Operations controls override -------------------------------------------------------
    // Draws what changes while the editor runs (values, levels, hover states).
    virtual void Draw(Canvas& g) = 0;
    // Draws what changes only with the bounds, the style or the theme (panels, captions, scales).
    // The compositor keeps it in the window's background picture, which every repaint starts
    // from, and draws it again only when that picture is rebuilt. Default: nothing.
    virtual void DrawBackground(Canvas& g);
    // Whether Draw draws anything; a control that draws only its background answers false, and
    // marking it dirty rebuilds the background.
    virtual bool DrawsForeground() const { return true; }
    virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
    virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
    // dX, dY: movement since the previous mouse event, in base pixels (down is positive).
    virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    // The second press of a double click arrives here instead of OnMouseDown. Default: a control
    // bound to a parameter sets it to its default value (one host edit); any other control
    // ignores it (one that repeats on every press, like a stepping arrow, overrides this).
    virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    // Default: remembers that the mouse is over the control and redraws it.
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
    // Default: forgets the mouse-over state and redraws.
    virtual void OnMouseOut();
    // d: wheel steps, positive upwards.
    virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    // The text of a field opened with ControlHost::CreateTextEntry, or nothing when it was
    // cancelled. Default: nothing.
    virtual void OnTextEntryCompletion(const std::optional<std::string>& text);
    // The menu opened with ControlHost::CreatePopupMenu with its chosen item set, or nullptr when
    // it was dismissed. Default: nothing.
    virtual void OnPopupMenuSelection(IPopupMenu* menu);
    // A message from the plug-in routed by tag (IGraphics::SendControlMsgFromDelegate).
    virtual void OnMsgFromDelegate(int msgTag, int dataSize, const void* data);
    // Whether the point takes the mouse. Default: inside the target rectangle.
    virtual bool IsHit(float x, float y) const;
    // Asked for every visible control on each frame: whether it must be redrawn now.
    virtual bool IsDirty();
    // Called after the bounds changed.
    virtual void OnResize();
    virtual void SetTextStyle(const IText& text);
    // Called once the control is attached to a graphics context.
    virtual void OnAttached();

    // --- Value and parameter ----------------------------------------------------------------
    int GetParamIdx() const { return paramIdx_; }
    // The bound parameter, or nullptr.
    const Parameter* GetParam() const;
    double GetValue() const { return value_; }
    // Sets the normalised value, limited to 0..1; nothing is redrawn or sent.
    void SetValue(double normalized);
    // Sets the value from the bound parameter's default (nothing is sent).
    void SetValueToDefault();
    // The plug-in shows a value (host automation, preset, another control): sets it and redraws.
    virtual void SetValueFromDelegate(double normalized);

    // Marks the control for redrawing; with informHost and a bound parameter, also sends its
    // value to the plug-in as a user edit (see the class comment).
    void SetDirty(bool informHost);
    // Explicit host gestures for edits that are not mouse gestures (text entry); nested calls
    // are counted, so only the outermost pair reaches the host.
    void BeginInformHostOfParamChange();
    void EndInformHostOfParamChange();

    // --- Geometry and state -----------------------------------------------------------------
    const IRECT& GetRECT() const { return rect_; }
    const IRECT& GetTargetRECT() const { return targetRect_; }
    // The drawing rectangle: everything the control draws lies inside it (drawing is clipped to
    // it), and it is what is redrawn when the control is dirty.
    void SetRECT(const IRECT& r);
    void SetTargetRECT(const IRECT& r) { targetRect_ = r; }
    // Sets both rectangles and calls OnResize.
    void SetTargetAndDrawRECTs(const IRECT& r);

    int GetTag() const { return tag_; }
    const std::string& GetGroup() const { return group_; }

    bool IsHidden() const { return hidden_; }
    // Hiding or showing redraws the area the control covers.
    void Hide(bool hide);
    bool GetIgnoreMouse() const { return ignoreMouse_; }
    void SetIgnoreMouse(bool ignore) { ignoreMouse_ = ignore; }
    bool IsDisabled() const { return disabled_; }
    void SetDisabled(bool disabled);
    bool GetMouseIsOver() const { return mouseIsOver_; }
    void SetMouseIsOver(bool over) { mouseIsOver_ = over; }
    const std::string& GetTooltip() const { return tooltip_; }
    void SetTooltip(std::string text) { tooltip_ = std::move(text); }
    const IText& GetText() const { return text_; }

    // The editor the control is attached to, or nullptr before attaching.
    ControlHost* GetUI() const { return ui_; }
    EditorDelegate* GetDelegate() const;

    // Opens the framework's value prompt for the bound parameter over bounds: a menu of the
    // display texts for enumerations and switches, else a text field pre-filled with the
    // value's display text. The result is one host edit.
    void PromptUserInput(const IRECT& bounds);

    // --- Called by the editor that owns the control ------------------------------------------
    void Attach(ControlHost& ui, int tag, std::string group);
    // After the control was drawn.
    void ClearDirty() { dirty_ = false; }
    // Mouse gestures, opened and closed around a press.
    void StartMouseGesture() { inMouseGesture_ = true; }
    void EndMouseGesture();
    // Closes whatever gesture is open (the control is being removed).
    void EndAllGestures();

protected:
    IText text_;

private:
    void SendValueToHost();

    IRECT rect_;
    IRECT targetRect_;
    int paramIdx_;
    double value_ = 0.0;
    int tag_ = kNoTag;
    std::string group_;
    std::string tooltip_;
    bool hidden_ = false;
    bool ignoreMouse_ = false;
    bool disabled_ = false;
    bool mouseIsOver_ = false;
    bool dirty_ = true;
    // Host gestures: explicit ones (Begin/End) counted, and the one the editor opens lazily for
    // a mouse gesture.
    int explicitGestures_ = 0;
    bool inMouseGesture_ = false;
    bool mouseGestureOpen_ = false;
    ControlHost* ui_ = nullptr;
};

// A rectangle filled with one colour.
class IPanelControl : public IControl {
public:
    IPanelControl(const IRECT& bounds, IColor color) : IControl(bounds), color_(color) {}
    void Draw(Canvas&) override {}
    void DrawBackground(Canvas& g) override;
    bool DrawsForeground() const override { return false; }
    void SetColor(IColor color) {
        color_ = color;
        SetDirty(false);
    }

private:
    IColor color_;
};

// A single line of text in a text style over an optional background colour. A text too long
// for the bounds ends in "…".
class ITextControl : public IControl {
public:
    ITextControl(const IRECT& bounds, std::string str, const IText& text, IColor background = {0, 0, 0, 0});
    void Draw(Canvas& g) override;
    void SetTextStyle(const IText& text) override;
    void SetStr(std::string str);
    const std::string& GetStr() const { return str_; }

protected:
    std::string str_;
    IColor background_;

private:
    // The shown text for the last text and width, since measuring is the costly part.
    std::string fittedFor_;
    float fittedWidth_ = -1.f;
    std::string fitted_;
};

// A line of text that stays as it was made (a caption), kept in the window's background.
class ICaptionControl : public ITextControl {
public:
    using ITextControl::ITextControl;
    void Draw(Canvas&) override {}
    void DrawBackground(Canvas& g) override { ITextControl::Draw(g); }
    bool DrawsForeground() const override { return false; }
};

// An SVG document drawn to fill the bounds, kept in the window's background.
class ISVGControl : public IControl {
public:
    ISVGControl(const IRECT& bounds, ISVG svg) : IControl(bounds), svg_(std::move(svg)) {}
    void Draw(Canvas&) override {}
    void DrawBackground(Canvas& g) override;
    bool DrawsForeground() const override { return false; }

private:
    ISVG svg_;
};

}  // namespace framework
