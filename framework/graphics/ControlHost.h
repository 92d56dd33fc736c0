#pragma once

#include "framework/graphics/IGraphicsStructs.h"

#include <string>

namespace framework {

class EditorDelegate;
class IControl;
class IPopupMenu;

// What a control may ask of the editor it is attached to (IGraphics implements it): the plug-in
// behind the editor, redrawing, the mouse cursor, text fields and menus that report back to the
// control, text measuring outside drawing, the browser, and the window's scale. Controls see
// nothing else of the editor. Every operation runs on the [UI thread].
class ControlHost {
public:
    virtual EditorDelegate& GetDelegate() const = 0;

    // Redraws area (base pixels) on the next frame whatever the controls there say.
    virtual void Invalidate(const IRECT& area) = 0;
    // The cached background is out of date (a control's background part changed); the caller
    // invalidates the areas that show it.
    virtual void InvalidateBackground() = 0;

    // Sets the mouse cursor; returns the one that was active.
    virtual ECursor SetMouseCursor(ECursor cursor) = 0;
    // A single-line text field over bounds, pre-filled with initial; the result goes to
    // control.OnTextEntryCompletion (Enter or a click elsewhere confirms, Escape cancels).
    virtual void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial,
                                 int maxLength) = 0;
    // Opens menu anchored at anchor; the result goes to control.OnPopupMenuSelection.
    virtual void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor) = 0;
    // The framework's value prompt for control's parameter (see IControl::PromptUserInput).
    virtual void PromptUserInput(IControl& control, const IRECT& bounds) = 0;
    // Opens url in the user's web browser without waiting for it; false when it could not start.
    virtual bool OpenURL(const std::string& url) = 0;

    // The advance width of str in base pixels, the same at every scale.
    virtual float MeasureText(const IText& text, const std::string& str) const = 0;
    // str as it fits into width (base pixels), ending in "…" when it does not fit whole.
    virtual std::string FitWithEllipsis(const IText& text, const std::string& str, float width) const = 0;

    // The editor's base size and draw scale; Resize changes them, asking the host window to
    // follow when platformResize is set.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual float GetDrawScale() const = 0;
    virtual void Resize(int baseWidth, int baseHeight, float drawScale, bool platformResize) = 0;

protected:
    virtual ~ControlHost() = default;
};

}  // namespace framework
