#pragma once

#include "framework/graphics/IGraphics.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace framework {

// Something drawn above every control that takes the mouse and keyboard while it is open: the
// text field, the popup menu and the message box. IGraphics holds at most one; when an event
// answers Close, IGraphics takes it away first and then calls Finish, so a completion may open
// the next overlay.
struct IGraphics::Overlay {
    enum class Result { Ignored, Keep, Close };

    virtual ~Overlay() = default;
    // The area it covers, for redrawing.
    virtual IRECT Bounds() const = 0;
    virtual void Draw(Canvas& g) = 0;
    virtual Result OnMouseDown(IGraphics& g, float x, float y) = 0;
    virtual void OnMouseMove(IGraphics& g, float x, float y) = 0;
    virtual Result OnKeyDown(IGraphics& g, const IKeyPress& key) = 0;
    virtual void OnMouseWheel(IGraphics&, float /*d*/) {}
    // Makes Finish report the answer of a dismissal (Escape).
    virtual void Cancel() = 0;
    // Hands the result to whoever opened the overlay.
    virtual void Finish() = 0;
    // Whether the window takes the keyboard while it is open: without it, the keys that close
    // or answer the overlay (Escape, Enter, the arrows) go to the host instead.
    virtual bool TakesKeyboardFocus() const { return false; }
    // A text field: it gives way to a double click on the parameter control that opened it.
    virtual bool EditsText() const { return false; }

    // The control the overlay reports to, if any; removing that control drops the overlay.
    const IControl* owner = nullptr;
};

// A single-line field over bounds (moved inside the window where bounds reaches past an edge) in
// the one field style, with style's font, size and alignment; a text wider than the field
// scrolls so that the caret stays in view.
std::unique_ptr<IGraphics::Overlay> MakeTextEntry(const IGraphics& g, const IText& style, const IRECT& bounds,
                                                  const std::string& initial, int maxLength,
                                                  std::function<void(const std::optional<std::string>&)> completion);

// menu stays owned by the caller when ownedMenu is null; else the overlay owns it.
std::unique_ptr<IGraphics::Overlay> MakePopupMenu(const IGraphics& g, IPopupMenu& menu,
                                                  std::unique_ptr<IPopupMenu> ownedMenu, const IRECT& anchor,
                                                  std::function<void(IPopupMenu*)> completion);

std::unique_ptr<IGraphics::Overlay> MakeMessageBox(const IGraphics& g, const std::string& caption,
                                                   const std::string& text, MessageBoxButtons buttons,
                                                   std::function<void(MessageBoxResult)> completion);

}  // namespace framework
