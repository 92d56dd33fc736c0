// The LV2 UI module's entry point.
#include "bundles/lv2/Lv2Info.h"
#include "framework/lv2/Lv2Ui.h"

#include <lv2/ui/ui.h>

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? framework::lv2::uiDescriptorFor(bundles::lv2Info()) : nullptr;
}
