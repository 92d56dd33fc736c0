#pragma once

#include "framework/lv2/Lv2Plugin.h"

namespace bundles {

// Orvalline as an LV2 plug-in: its URI, modules and output ports.
const framework::lv2::PluginInfo& lv2Info();

}  // namespace bundles
