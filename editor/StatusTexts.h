#pragma once

#include <string>

namespace editor {

// The window title for a host track label: the label, or the product name when there is none.
std::string titleText(const std::string& trackLabel);

// The status line at the bottom right, for example
// "Orvalline 0.12.4 · 0 samples latency · auto gain +1.5 dB".
std::string footerText(const char* versionText, bool autoGainOn, float autoGainDb);

}  // namespace editor
