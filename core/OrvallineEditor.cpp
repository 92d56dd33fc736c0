// The parts of Orvalline that talk to the open editor's graphics context.
#include "core/Orvalline.h"

#include "core/EditorSizing.h"
#include "editor/LayoutEditor.h"
#include "framework/graphics/IGraphics.h"

#include <cmath>

namespace {
constexpr int kEditorFramesPerSecond = 60;
} // namespace

std::unique_ptr<framework::IGraphics> Orvalline::CreateGraphics() {
    const float drawScale = editor_sizing::drawScaleFor(EditorWidth(), EditorHeight(), screenScale_);
    return std::make_unique<framework::IGraphics>(*this, editor_sizing::kBaseWidth, editor_sizing::kBaseHeight,
                                                  kEditorFramesPerSecond, drawScale);
}

void Orvalline::LayoutUI(framework::IGraphics& graphics) { editor::LayoutEditor(*this, graphics); }

void Orvalline::OnHostResize(int width, int height) {
    framework::IGraphics* ui = GetUI();
    if (!ui)
        return;
    screenScale_ = ui->GetScreenScale();
    editor_sizing::constrain(width, height, screenScale_);
    const float drawScale = editor_sizing::drawScaleFor(width, height, screenScale_);
    if (std::fabs(drawScale - ui->GetDrawScale()) > 0.001f)
        ui->Resize(editor_sizing::kBaseWidth, editor_sizing::kBaseHeight, drawScale, false);
    SetEditorSize(width, height);
}

float Orvalline::editorScreenScale() const {
    const framework::IGraphics* ui = GetUI();
    return ui ? ui->GetScreenScale() : screenScale_;
}

std::pair<int, int> Orvalline::logicalEditorSize() const {
    if (const framework::IGraphics* ui = GetUI())
        return {static_cast<int>(static_cast<float>(editor_sizing::kBaseWidth) * ui->GetDrawScale()),
                static_cast<int>(static_cast<float>(editor_sizing::kBaseHeight) * ui->GetDrawScale())};
    return {editor_sizing::roundHalfAway(static_cast<double>(static_cast<float>(EditorWidth()) / screenScale_)),
            editor_sizing::roundHalfAway(static_cast<double>(static_cast<float>(EditorHeight()) / screenScale_))};
}

void Orvalline::showShade(const char* group, bool shown) {
    if (framework::IGraphics* ui = GetUI())
        ui->ForControlInGroup(group, [shown](framework::IControl& control) { control.Hide(!shown); });
}

void Orvalline::deliverMeterMessage(const framework::MeterMessage& message) {
    if (framework::IGraphics* ui = GetUI())
        ui->SendControlMsgFromDelegate(message.controlTag, 0, static_cast<int>(sizeof message), &message);
}

void Orvalline::SendParameterValueToEditor(int index, double normalized) {
    if (framework::IGraphics* ui = GetUI())
        ui->SendParameterValueFromDelegate(index, normalized);
}
