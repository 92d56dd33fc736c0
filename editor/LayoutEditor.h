#pragma once

#include "product/ControlTags.h"

#include <string>

namespace framework {
class IGraphics;
}

namespace editor {

class EditorSession;

using enum product::ControlTag;

inline constexpr const char* kLeftShadeGroup = "kr40-shade";
inline constexpr const char* kKr2bShadeGroup = "kr2b-shade";
inline constexpr const char* kUntitled = "ORVALLINE";

// [UI thread] Builds every control of the editor for the given "Order" and "Left Model", the
// session's theme and the current bypass states. Called when the editor opens and, after all
// controls were removed, when the idle tick rebuilds it.
void layoutEditor(EditorSession& session, framework::IGraphics& graphics, const std::string& title, int order,
                  int leftModel);

}  // namespace editor
