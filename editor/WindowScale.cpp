// The plug-in's window scale operations: the editor is always laid out at its base size and
// scaled as a whole.
#include "core/EditorSizing.h"
#include "core/Orvalline.h"
#include "framework/graphics/IGraphics.h"

#include <algorithm>

void Orvalline::SetWindowScale(float scale) {
    int width = editor_sizing::roundHalfAway(static_cast<double>(scale) * editor_sizing::kBaseWidth);
    int height = editor_sizing::roundHalfAway(static_cast<double>(scale) * editor_sizing::kBaseHeight);
    OnEditorSizeConstraint(width, height);
    if (framework::IGraphics* ui = GetUI()) {
        const float drawScale = std::min(static_cast<float>(height) / editor_sizing::kBaseHeight,
                                         static_cast<float>(width) / editor_sizing::kBaseWidth);
        ui->Resize(editor_sizing::kBaseWidth, editor_sizing::kBaseHeight, drawScale, true);
        publishEditorSize();
    }
}

float Orvalline::CurrentWindowScale() const {
    if (const framework::IGraphics* ui = GetUI())
        return static_cast<float>(static_cast<int>(static_cast<float>(ui->Width()) * ui->GetDrawScale())) /
               editor_sizing::kBaseWidth;
    if (EditorWidth() > 0)
        return static_cast<float>(EditorWidth()) / (screenScale_.load() * editor_sizing::kBaseWidth);
    return 1.f;
}
