#include "editor/EditorSession.h"

#include "editor/ColourThemes.h"
#include "editor/EditorSizing.h"
#include "editor/LayoutEditor.h"
#include "editor/StatusTexts.h"
#include "framework/graphics/IGraphics.h"
#include "product/Parameters.h"
#include "resources/Resources.h"

#include <cmath>

namespace editor {

using enum product::ParamIndex;

namespace {

constexpr int kEditorFramesPerSecond = 60;

uint64_t packSize(int width, int height) {
    return uint64_t{static_cast<uint32_t>(width)} << 32 | static_cast<uint32_t>(height);
}

std::pair<int, int> unpackSize(uint64_t packed) {
    return {static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xFFFFFFFFu)};
}

}  // namespace

EditorSession::EditorSession(framework::PluginBase& plugin, EditorSource& source, presets::PresetSession& presets,
                             updates::UpdateCheck& updates)
    : plugin_(plugin), source_(source), presets_(presets), updates_(updates), colourThemeIndex_(DawColourTheme) {
    resources::useInGraphics();
}

std::unique_ptr<framework::IGraphics> EditorSession::CreateGraphics() {
    applyRequestedEditorSize();
    const float drawScale = sizing::drawScaleFor(plugin_.EditorWidth(), plugin_.EditorHeight(), screenScale_.load());
    return std::make_unique<framework::IGraphics>(plugin_, sizing::kBaseWidth, sizing::kBaseHeight,
                                                  kEditorFramesPerSecond, drawScale);
}

void EditorSession::viewChanged(bool open) {
    editorOpen_.store(open);
    publishEditorSize();
}

void EditorSession::LayoutUI(framework::IGraphics& graphics) {
    const int order = static_cast<int>(plugin_.GetParam(kOrder).value());
    const int leftModel = static_cast<int>(plugin_.GetParam(kLeftModel).value());
    laidOutOrder_.store(order);
    laidOutLeftModel_.store(leftModel);
    layoutEditor(*this, graphics, titleText(trackLabelText_), order, leftModel);
    // The next idle tick writes the footer into the new control.
    footerText_.clear();
}

void EditorSession::OnHostResize(int width, int height) {
    framework::IGraphics* ui = plugin_.GetUI();
    if (!ui) return;
    const float screenScale = ui->GetScreenScale();
    screenScale_.store(screenScale);
    sizing::constrain(width, height, screenScale);
    const float drawScale = sizing::drawScaleFor(width, height, screenScale);
    if (std::fabs(drawScale - ui->GetDrawScale()) > 0.001f)
        ui->Resize(sizing::kBaseWidth, sizing::kBaseHeight, drawScale, false);
    plugin_.SetEditorSize(width, height);
    publishEditorSize();
}

bool EditorSession::OnEditorSizeConstraint(int& width, int& height) {
    return sizing::constrain(width, height, editorScreenScale());
}

void EditorSession::OnParamChange(int index, framework::ChangeSource /*source*/) {
    if (framework::IGraphics* ui = plugin_.GetUI())
        ui->SendParameterValueFromDelegate(index, plugin_.GetParam(index).normalizedValue());
    const double value = plugin_.GetParam(index).value();
    switch (index) {
    case kOrder:
        if (static_cast<int>(value) != laidOutOrder_.load()) relayoutRequested_.store(true);
        break;
    case kLeftModel:
        if (static_cast<int>(value) != laidOutLeftModel_.load()) relayoutRequested_.store(true);
        break;
    case kLeftBypass:
        showShade(kLeftShadeGroup, value >= 0.5);
        break;
    case kKr2bBypass:
        showShade(kKr2bShadeGroup, value >= 0.5);
        break;
    default:
        break;
    }
}

float EditorSession::editorScreenScale() const {
    const framework::IGraphics* ui = std::as_const(plugin_).GetUI();
    return ui ? ui->GetScreenScale() : screenScale_.load();
}

std::pair<int, int> EditorSession::logicalEditorSize() const { return unpackSize(publishedEditorSize_.load()); }

void EditorSession::publishEditorSize() {
    if (const framework::IGraphics* ui = std::as_const(plugin_).GetUI()) {
        publishedEditorSize_.store(
            packSize(static_cast<int>(static_cast<float>(sizing::kBaseWidth) * ui->GetDrawScale()),
                     static_cast<int>(static_cast<float>(sizing::kBaseHeight) * ui->GetDrawScale())));
        return;
    }
    const float screenScale = screenScale_.load();
    publishedEditorSize_.store(
        packSize(sizing::roundHalfAway(static_cast<double>(static_cast<float>(plugin_.EditorWidth()) / screenScale)),
                 sizing::roundHalfAway(static_cast<double>(static_cast<float>(plugin_.EditorHeight()) / screenScale))));
}

void EditorSession::restoreEditorSize(int width, int height) {
    if (width > 0 && height > 0 &&
        std::fabs(static_cast<double>(width) / height - static_cast<double>(sizing::kAspectRatio)) > 0.01) {
        width = sizing::kBaseWidth;
        height = sizing::kBaseHeight;
    }
    restoredEditorWidth_.store(width);
    restoredEditorHeight_.store(height);
    if (width > 0 && height > 0) requestEditorSize(width, height);
}

void EditorSession::requestEditorSize(int width, int height) {
    // A restore while the editor is open leaves the editor as it is (the preset flow rescales it).
    if (editorOpen_.load()) return;
    const float screenScale = screenScale_.load();
    int windowWidth = sizing::roundHalfAway(static_cast<double>(width) * static_cast<double>(screenScale));
    int windowHeight = sizing::roundHalfAway(static_cast<double>(height) * static_cast<double>(screenScale));
    sizing::constrain(windowWidth, windowHeight, screenScale);
    requestedEditorSize_.store(packSize(windowWidth, windowHeight));
    // What the writer reports from now on, before the UI thread takes the request.
    publishedEditorSize_.store(
        packSize(sizing::roundHalfAway(static_cast<double>(static_cast<float>(windowWidth) / screenScale)),
                 sizing::roundHalfAway(static_cast<double>(static_cast<float>(windowHeight) / screenScale))));
}

void EditorSession::applyRequestedEditorSize() {
    const uint64_t requested = requestedEditorSize_.exchange(0);
    if (requested == 0 || plugin_.GetUI()) return;
    const auto [width, height] = unpackSize(requested);
    plugin_.SetEditorSize(width, height);
}

void EditorSession::showLoadedPreset() {
    if (framework::IGraphics* ui = plugin_.GetUI())
        for (int i = 0; i < plugin_.NParams(); ++i)
            ui->SendParameterValueFromDelegate(i, plugin_.GetParam(i).normalizedValue());

    if (const int width = restoredEditorWidth_.load(); width > 0) {
        const float scale = static_cast<float>(width) / sizing::kBaseWidth;
        if (std::fabs(scale - currentWindowScale()) > 0.01f) setWindowScale(scale);
    }
}

void EditorSession::ask(const std::string& caption, const std::string& question, std::function<void()> onYes) {
    if (framework::IGraphics* ui = plugin_.GetUI())
        ui->ShowMessageBox(caption, question, framework::MessageBoxButtons::YesNo,
                           [onYes = std::move(onYes)](framework::MessageBoxResult answer) {
                               if (answer == framework::MessageBoxResult::Yes) onYes();
                           });
}

void EditorSession::tell(const std::string& caption, const std::string& text) {
    if (framework::IGraphics* ui = plugin_.GetUI())
        ui->ShowMessageBox(caption, text, framework::MessageBoxButtons::Ok, [](framework::MessageBoxResult) {});
}

void EditorSession::redrawAll() {
    if (framework::IGraphics* ui = plugin_.GetUI()) ui->SetAllControlsDirty();
}

void EditorSession::showShade(const char* group, bool shown) {
    if (framework::IGraphics* ui = plugin_.GetUI())
        ui->ForControlInGroup(group, [shown](framework::IControl& control) { control.Hide(!shown); });
}

void EditorSession::deliverMeterMessage(const framework::MeterMessage& message) {
    if (framework::IGraphics* ui = plugin_.GetUI())
        ui->SendControlMsgFromDelegate(message.controlTag, 0, static_cast<int>(sizeof message), &message);
}

framework::IColor EditorSession::accentColour(int alpha) const {
    const int theme = colourThemeIndex_.load();
    const Rgb accent = accentRgb(theme, theme == DawColourTheme ? source_.trackColour() : std::nullopt);
    return {alpha, accent.red, accent.green, accent.blue};
}

void EditorSession::setColourTheme(int index) {
    if (index < 0 || index >= static_cast<int>(ColourThemes.size())) index = 0;
    if (colourThemeIndex_.exchange(index) != index) relayoutRequested_.store(true);
}

}  // namespace editor
