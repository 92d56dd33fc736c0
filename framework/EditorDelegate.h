#pragma once

#include <memory>

namespace framework {

// The graphics layer's drawing context. This layer only hands it between the view and the
// plug-in and never includes the graphics headers, so it stays an incomplete type here.
class IGraphics;
class Parameter;

// Where a parameter change came from, handed to the editor-side change notification.
enum class ChangeSource { Host, Editor, PresetRecall };

// What the editor (graphics context, view and controls) needs from the plug-in, and what the
// plug-in offers the editor. The plug-in base implements it; the graphics layer only sees this.
// Every operation runs on the host's user-interface thread unless marked otherwise.
class EditorDelegate {
public:
    virtual ~EditorDelegate() = default;

    // Parameters
    virtual int NParams() const = 0;
    virtual Parameter& GetParam(int index) = 0;
    virtual const Parameter& GetParam(int index) const = 0;

    // One user gesture on a parameter: Begin, any number of values, End. Each value is stored,
    // reported to the host as an edit, and followed by OnParamChangeUI(index, Editor).
    virtual void BeginInformHostOfParamChange(int index) = 0;
    virtual void SendParameterValueFromUI(int index, double normalized) = 0;
    virtual void EndInformHostOfParamChange(int index) = 0;

    // The one notification of a parameter change, whatever its source: the controls bound to the
    // parameter show its value, and the editor reacts.
    virtual void OnParamChangeUI(int /*index*/, ChangeSource /*source*/) {}

    // The editor's lifecycle. CreateGraphics is the editor factory (graphics context at the
    // base size and the current draw scale); LayoutUI attaches the controls. The view calls
    // both when it opens, and SetUI with the context (or nullptr when the editor closes).
    virtual std::unique_ptr<IGraphics> CreateGraphics() = 0;
    virtual void LayoutUI(IGraphics& graphics) = 0;
    virtual void SetUI(IGraphics* graphics) = 0;
    virtual IGraphics* GetUI() = 0;

    // The idle tick, every 20 ms.
    virtual void OnIdle() {}

    // Window size in physical pixels. OnEditorSizeConstraint adjusts a proposal in place and
    // tells whether it was accepted unchanged; OnHostResize reports the size the host gave.
    virtual bool OnEditorSizeConstraint(int& /*width*/, int& /*height*/) { return true; }
    virtual void OnHostResize(int /*width*/, int /*height*/) {}
    virtual int EditorWidth() const = 0;
    virtual int EditorHeight() const = 0;
};

}  // namespace framework
