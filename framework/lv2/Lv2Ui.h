#pragma once

#include "framework/lv2/Lv2Plugin.h"

struct LV2UI_Descriptor;

namespace framework::lv2 {

// The descriptor a UI module returns from lv2ui_descriptor(0): an X11 UI (ui:X11UI) that embeds
// the plug-in's editor, through the X11 view, in the host's ui:parent window.
//
// The UI runs an instance of its own behind the editor, never the DSP instance: parameter values
// arrive through port_event and leave through write_function (with ui:touch around a gesture
// when the host offers it, at the ports ui:portMap names); meters arrive through the output
// ports. The view's run loop is driven by the host's calls of the idle interface. Every entry point runs on the host's [UI thread].
const LV2UI_Descriptor* uiDescriptorFor(const PluginInfo& info);

}  // namespace framework::lv2
