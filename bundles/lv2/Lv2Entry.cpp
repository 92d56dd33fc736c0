// The LV2 module's entry point.
#include "bundles/lv2/Lv2Info.h"

#include <lv2/core/lv2.h>

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Only index 0 names a plug-in; any other index returns nullptr, ending the host's
    // enumeration.
    return index == 0 ? framework::lv2::descriptorFor(bundles::lv2Info()) : nullptr;
}
