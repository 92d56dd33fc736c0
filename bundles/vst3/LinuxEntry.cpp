// The Linux module's entry and exit, and its editor view over X11.
#include "bundles/vst3/Entry.h"
#include "framework/vst3/Module.h"
#include "framework/vst3/Vst3PlugView.h"

namespace bundles {

// [UI thread] The editor view; while it is open it drives the 20 ms idle tick from the host's
// run loop.
const framework::Vst3Effect::ViewFactory kEditorView = [](framework::PluginBase& plugin) -> vst3::IPlugView* {
    return new framework::Vst3PlugView(plugin, [&plugin] { plugin.RunIdleTick(); });
};

}  // namespace bundles

extern "C" {

// The resources are built into the module, so the library handle is not needed.
__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/) {
    return framework::enterModule();
}

__attribute__((visibility("default"))) bool ModuleExit() { return framework::exitModule(); }

}  // extern "C"
