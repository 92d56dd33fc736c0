// The parts of Orvalline that talk to the open editor's graphics context.
#include "core/Orvalline.h"

#include "core/EditorSizing.h"
#include "editor/LayoutEditor.h"
#include "framework/graphics/IGraphics.h"

#include <cmath>

namespace {
constexpr int kEditorFramesPerSecond = 60;
} // namespace

namespace {

uint64_t packSize(int width, int height) {
    return uint64_t{static_cast<uint32_t>(width)} << 32 | static_cast<uint32_t>(height);
}

std::pair<int, int> unpackSize(uint64_t packed) {
    return {static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xFFFFFFFFu)};
}

} // namespace

std::unique_ptr<framework::IGraphics> Orvalline::CreateGraphics() {
    applyRequestedEditorSize();
    const float drawScale = editor_sizing::drawScaleFor(EditorWidth(), EditorHeight(), screenScale_.load());
    return std::make_unique<framework::IGraphics>(*this, editor_sizing::kBaseWidth, editor_sizing::kBaseHeight,
                                                  kEditorFramesPerSecond, drawScale);
}

void Orvalline::SetUI(framework::IGraphics* graphics) {
    PluginBase::SetUI(graphics);
    editorOpen_.store(graphics != nullptr);
    publishEditorSize();
}

void Orvalline::LayoutUI(framework::IGraphics& graphics) { editor::LayoutEditor(*this, graphics); }

void Orvalline::OnHostResize(int width, int height) {
    framework::IGraphics* ui = GetUI();
    if (!ui)
        return;
    const float screenScale = ui->GetScreenScale();
    screenScale_.store(screenScale);
    editor_sizing::constrain(width, height, screenScale);
    const float drawScale = editor_sizing::drawScaleFor(width, height, screenScale);
    if (std::fabs(drawScale - ui->GetDrawScale()) > 0.001f)
        ui->Resize(editor_sizing::kBaseWidth, editor_sizing::kBaseHeight, drawScale, false);
    SetEditorSize(width, height);
    publishEditorSize();
}

float Orvalline::editorScreenScale() const {
    const framework::IGraphics* ui = GetUI();
    return ui ? ui->GetScreenScale() : screenScale_.load();
}

std::pair<int, int> Orvalline::logicalEditorSize() const {
    return unpackSize(publishedEditorSize_.load());
}

void Orvalline::publishEditorSize() {
    if (const framework::IGraphics* ui = GetUI()) {
        publishedEditorSize_.store(packSize(static_cast<int>(static_cast<float>(editor_sizing::kBaseWidth) * ui->GetDrawScale()),
                                            static_cast<int>(static_cast<float>(editor_sizing::kBaseHeight) * ui->GetDrawScale())));
        return;
    }
    const float screenScale = screenScale_.load();
    publishedEditorSize_.store(
        packSize(editor_sizing::roundHalfAway(static_cast<double>(static_cast<float>(EditorWidth()) / screenScale)),
                 editor_sizing::roundHalfAway(static_cast<double>(static_cast<float>(EditorHeight()) / screenScale))));
}

void Orvalline::requestEditorSize(int width, int height) {
    // A restore while the editor is open leaves the editor as it is (the preset flow rescales it).
    if (editorOpen_.load())
        return;
    const float screenScale = screenScale_.load();
    int windowWidth = editor_sizing::roundHalfAway(static_cast<double>(width) * static_cast<double>(screenScale));
    int windowHeight = editor_sizing::roundHalfAway(static_cast<double>(height) * static_cast<double>(screenScale));
    editor_sizing::constrain(windowWidth, windowHeight, screenScale);
    requestedEditorSize_.store(packSize(windowWidth, windowHeight));
    // What the writer reports from now on, before the UI thread takes the request.
    publishedEditorSize_.store(
        packSize(editor_sizing::roundHalfAway(static_cast<double>(static_cast<float>(windowWidth) / screenScale)),
                 editor_sizing::roundHalfAway(static_cast<double>(static_cast<float>(windowHeight) / screenScale))));
}

void Orvalline::applyRequestedEditorSize() {
    const uint64_t requested = requestedEditorSize_.exchange(0);
    if (requested == 0 || GetUI())
        return;
    const auto [width, height] = unpackSize(requested);
    SetEditorSize(width, height);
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
