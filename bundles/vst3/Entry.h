#pragma once

#include "framework/vst3/Vst3Effect.h"

namespace bundles {

// How the platform's editor view is made; null where the platform has no editor window, and the
// host then shows its own controls.
extern const framework::Vst3Effect::ViewFactory kEditorView;

}  // namespace bundles
