#pragma once

class Orvalline;

namespace framework {
class IGraphics;
}

namespace editor {

// Control tags by which the idle tick and the meter messages find their controls.
enum ControlTag : int {
    kTagTitle = 0,
    kTagFooter = 1,
    kTagInputMeter = 2,
    kTagOutputMeter = 3,
    kTagLeftReductionMeter = 4,
    kTagKr2bReductionMeter = 5,
};

inline constexpr const char* kLeftShadeGroup = "kr40-shade";
inline constexpr const char* kKr2bShadeGroup = "kr2b-shade";
inline constexpr const char* kUntitled = "ORVALLINE";

// [UI thread] Builds every control of the editor for the current "Order", "Left Model", theme
// and bypass states. Called when the editor opens and, after all controls were removed, when
// the idle tick rebuilds it.
void LayoutEditor(Orvalline& plugin, framework::IGraphics& graphics);

} // namespace editor
