#pragma once

#include "framework/Lv2Plugin.h"

// Orvalline as an LV2 plug-in: its URI, modules and output ports.
const framework::lv2::PluginInfo& OrvallineLv2Info();
