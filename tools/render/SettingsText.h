#pragma once

#include "tools/host/VstHost.h"

#include <string>
#include <vector>

namespace render {

// The settings that shape the sound, in the plug-in's own words, as four title lines: the heading,
// the left stage's model with its controls, the KR-2B stage, then the chain.
std::vector<std::string> settingsTitle(vsthost::Plugin& plugin, const std::string& heading);

}  // namespace render
