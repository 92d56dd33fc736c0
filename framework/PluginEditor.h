#pragma once

#include "framework/EditorDelegate.h"

namespace framework {

// The plug-in's editor as the framework drives it: a plug-in hands one to PluginBase::SetEditor,
// and the plug-in base passes the view's calls and every parameter change straight to it. The
// editor factory (EditorDelegate::CreateGraphics) stays the plug-in's own: this layer cannot hand
// on a graphics context it only knows by name. [UI thread]
class PluginEditor {
public:
    // The layout, as EditorDelegate describes it.
    virtual void LayoutUI(IGraphics& graphics) = 0;
    // The view opened (open) or closed the editor.
    virtual void viewChanged(bool open) = 0;
    virtual bool OnEditorSizeConstraint(int& width, int& height) = 0;
    virtual void OnHostResize(int width, int height) = 0;
    // A parameter changed, whatever its source: the controls bound to it show the new value, and
    // the editor reacts.
    virtual void OnParamChange(int index, ChangeSource source) = 0;

protected:
    ~PluginEditor() = default;
};

}  // namespace framework
