#include "core/Orvalline.h"

#include "core/EditorSizing.h"
#include "editor/LayoutEditor.h"
#include "engine/DynamicsEngine.h"
#include "platform/Files.h"
#include "updates/UpdateCheck.h"

namespace {

constexpr uint32_t kMakerCode = 0x4D626B6C;   // 'Mbkl'
constexpr uint32_t kPluginCode = 0x4D624C73;  // 'MbLs'

framework::Config orvallineConfig() {
    framework::Config config;
    config.paramCount = kNumParams;
    config.programCount = 1;
    config.channelIO = "1-1 2-2";
    config.pluginName = "Orvalline";
    config.productName = "Orvalline";
    config.makerName = "Moorbeckle";
    config.vendorVersion = 0x0C04;
    config.uniqueId = kPluginCode;
    config.makerId = kMakerCode;
    config.latency = 0;
    config.stateChunks = true;
    config.isEffect = true;
    config.hasEditor = true;
    config.editorWidth = editor_sizing::kBaseWidth;
    config.editorHeight = editor_sizing::kBaseHeight;
    config.minEditorWidth = editor_sizing::kMinWidth;
    config.minEditorHeight = editor_sizing::kMinHeight;
    config.maxEditorWidth = editor_sizing::kMaxWidth;
    config.maxEditorHeight = editor_sizing::kMaxHeight;
    config.hostResize = true;
    return config;
}

framework::MeterSettings meterSettings() {
    framework::MeterSettings settings;
    settings.minimumDb = -90.0;
    settings.windowMs = 5.0;
    settings.attackMs = 1.0;
    settings.decayMs = 100.0;
    settings.peakHoldMs = 500.0;
    return settings;
}

} // namespace

Orvalline::Orvalline()
    : PluginBase(orvallineConfig()),
      engine_(std::make_unique<engine::DynamicsEngine>()),
      inputMeter_(1, meterSettings()),
      outputMeter_(1, meterSettings()) {
    for (const auto& declaration : ParameterTable())
        AddParam(declaration);
    colourThemeIndex_.store(kDawColourTheme);
    publishEditorSize();

    updates::UpdateCheckConfig updates;
    updates.productKey = "orvalline";
    updates.version = kVersionText;
    updates.dataFolder = platform::makerDataFolder();
    updates.feedAddress = updates::defaultFeedAddress();
    updateCheck_ = std::make_shared<updates::UpdateCheck>(std::move(updates));
    updateWorker_.start([service = updateCheck_](const platform::StopSignal& stop) {
        service->checkIfDue(&stop);
        service->refresh();
    }, UpdateWorker::Timing{});
}

Orvalline::~Orvalline() {
    updateWorker_.stop();
    if (reaperHost_)
        reaperHost_->release();
}

bool Orvalline::OnEditorSizeConstraint(int& width, int& height) {
    return editor_sizing::constrain(width, height, editorScreenScale());
}

void Orvalline::OnParamChangeUI(int index, framework::ChangeSource /*source*/) {
    const double value = GetParam(index).value();
    switch (index) {
    case kOrder:
        if (static_cast<int>(value) != laidOutOrder_.load())
            relayoutRequested_.store(true);
        break;
    case kLeftModel:
        if (static_cast<int>(value) != laidOutLeftModel_.load())
            relayoutRequested_.store(true);
        break;
    case kLeftBypass:
        showShade(editor::kLeftShadeGroup, value >= 0.5);
        break;
    case kKr2bBypass:
        showShade(editor::kKr2bShadeGroup, value >= 0.5);
        break;
    default:
        break;
    }
}

bool Orvalline::TextToNormalized(vst3::ParamID id, const std::string& text, double& normalized) const {
    if (!IsParamIndex(id) || !GetParam(static_cast<int>(id)).isContinuous())
        return PluginBase::TextToNormalized(id, text, normalized);
    const framework::Parameter& param = GetParam(static_cast<int>(id));
    const std::optional<double> number = ParseNumber(text);
    if (!number)
        return false;
    normalized = param.toNormalized(param.constrain(*number));
    return true;
}

std::string Orvalline::CurrentPresetName() const {
    std::lock_guard lock(presetNameLock_);
    return currentPresetName_;
}
