// The plug-in's window scale operations: the editor is always laid out at its base size and
// scaled as a whole.
#include "editor/EditorSession.h"
#include "editor/EditorSizing.h"
#include "framework/graphics/IGraphics.h"

#include <algorithm>

namespace editor {

void EditorSession::setWindowScale(float scale) {
    int width = sizing::roundHalfAway(static_cast<double>(scale) * sizing::kBaseWidth);
    int height = sizing::roundHalfAway(static_cast<double>(scale) * sizing::kBaseHeight);
    OnEditorSizeConstraint(width, height);
    if (framework::IGraphics* ui = plugin_.GetUI()) {
        const float drawScale =
            std::min(static_cast<float>(height) / sizing::kBaseHeight, static_cast<float>(width) / sizing::kBaseWidth);
        ui->Resize(sizing::kBaseWidth, sizing::kBaseHeight, drawScale, true);
        publishEditorSize();
    }
}

float EditorSession::currentWindowScale() const {
    if (const framework::IGraphics* ui = std::as_const(plugin_).GetUI())
        return static_cast<float>(static_cast<int>(static_cast<float>(ui->Width()) * ui->GetDrawScale())) /
               sizing::kBaseWidth;
    if (plugin_.EditorWidth() > 0)
        return static_cast<float>(plugin_.EditorWidth()) / (screenScale_.load() * sizing::kBaseWidth);
    return 1.f;
}

}  // namespace editor
