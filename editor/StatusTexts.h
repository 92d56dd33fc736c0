#pragma once

#include <string>

namespace editor {

// What the key input brings, as far as the instance behind the editor knows: nothing when it
// processes no audio itself (an LV2 UI's own instance).
enum class KeySignal { Unknown, Heard, Silent };

// The KEY pill's tooltip: where the detectors listen, and whether an external key brings a
// signal ("key: external — no signal").
std::string keyText(bool external, KeySignal signal);

// The window title for a host track label: the label, or the product name when there is none.
std::string titleText(const std::string& trackLabel);

// The status line at the bottom right, for example
// "Orvalline 0.12.4 · 0 samples latency · auto gain +1.5 dB".
std::string footerText(const char* versionText, bool autoGainOn, float autoGainDb);

}  // namespace editor
