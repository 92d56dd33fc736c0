// The Linux module's entry and exit.
#include "framework/vst3/Module.h"

extern "C" {

// The resources are built into the module, so the library handle is not needed.
__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/) {
    return framework::enterModule();
}

__attribute__((visibility("default"))) bool ModuleExit() { return framework::exitModule(); }

}  // extern "C"
