/*
 * Formats the editor's short status strings: the window title, the key-input tooltip and the
 * footer line.
 */
#include "editor/StatusTexts.h"

#include "editor/LayoutEditor.h"

#include <cmath>
#include <cstdio>

namespace editor {

std::string titleText(const std::string& trackLabel) { return trackLabel.empty() ? kUntitled : trackLabel; }

std::string keyText(bool external, KeySignal signal) {
    if (!external) return "key: internal";
    // Only an external key known to be silent gets the no-signal note; Unknown and Heard read the
    // same.
    return signal == KeySignal::Silent ? "key: external \u2014 no signal" : "key: external";
}

std::string footerText(const char* versionText, bool autoGainOn, float autoGainDb) {
    std::string text = std::string("Orvalline ") + versionText + " \u00B7 0 samples latency \u00B7 ";
    if (!autoGainOn) return text + "auto gain off";
    // Rounded to the tenth shown; adding zero turns -0.0 into +0.0, so no minus sign shows.
    const double shown = std::round(static_cast<double>(autoGainDb) * 10.0) / 10.0 + 0.0;
    char gain[48];
    std::snprintf(gain, sizeof gain, "auto gain %+.1f dB", shown);
    return text + gain;
}

}  // namespace editor
