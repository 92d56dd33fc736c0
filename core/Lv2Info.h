#pragma once

#include "framework/Lv2Plugin.h"

namespace core {

// Orvalline as an LV2 plug-in: its URI, modules and output ports.
const framework::lv2::PluginInfo& lv2Info();

}  // namespace core
