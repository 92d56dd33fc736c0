#include "core/Orvalline.h"

#include "editor/EditorSizing.h"
#include "engine/DynamicsEngine.h"
#include "framework/graphics/IGraphics.h"
#include "platform/Files.h"
#include "presets/FactoryPresets.h"
#include "product/Identity.h"
#include "product/Parameters.h"
#include "updates/UpdateCheck.h"

namespace core {

namespace {

framework::Config orvallineConfig() {
    framework::Config config;
    config.paramCount = product::kNumParams;
    config.earliestParamCount = product::kKey;
    config.channelIO = "1-1 2-2";
    config.makerName = product::kMakerName;
    config.vendorVersion = product::kVendorVersion;
    config.latency = 0;
    config.keyInput = product::kHasKeyInput;
    config.editorWidth = editor::sizing::kBaseWidth;
    config.editorHeight = editor::sizing::kBaseHeight;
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

std::shared_ptr<updates::UpdateCheck> makeUpdateCheck() {
    updates::UpdateCheckConfig config;
    config.productKey = "orvalline";
    config.version = product::kVersionText;
    config.dataFolder = platform::makerDataFolder();
    config.feedAddress = updates::defaultFeedAddress();
    return std::make_shared<updates::UpdateCheck>(std::move(config));
}

}  // namespace

Orvalline::Orvalline(UpdateWorkerStart worker)
    : PluginBase(orvallineConfig()), engine_(std::make_unique<engine::DynamicsEngine>()),
      inputMeter_(1, meterSettings()), outputMeter_(1, meterSettings()),
      updateCheck_(worker == UpdateWorkerStart::On ? sharedUpdates_.emplace(makeUpdateCheck).check()
                                                   : makeUpdateCheck()),
      presets_(*this, presets::PresetSessionHooks{
                          [this](framework::ByteChunk& chunk) { return SerializeState(chunk); },
                          [this](const framework::ByteChunk& chunk) { return loadPresetState(chunk); },
                          [this](const std::string& caption, const std::string& question, std::function<void()> onYes) {
                              editor_.ask(caption, question, std::move(onYes));
                          },
                          [this](const std::string& caption, const std::string& text) { editor_.tell(caption, text); },
                          [this] { editor_.redrawAll(); },
                          [this] { editor_.showLoadedPreset(); },
                      }),
      editor_(*this, *this, presets_, *updateCheck_) {
    for (const auto& declaration : product::parameterTable())
        AddParam(declaration);
    gestureStart_.resize(static_cast<size_t>(NParams()));
    hiddenSlot_ = currentValues();
    SetEditor(&editor_);
    editor_.publishEditorSize();
}

// Leaving the shared update check comes first: the last instance stops the worker.
Orvalline::~Orvalline() { sharedUpdates_.reset(); }

std::unique_ptr<framework::IGraphics> Orvalline::CreateGraphics() { return editor_.CreateGraphics(); }

int Orvalline::NFactoryPrograms() const { return static_cast<int>(presets::factoryPresets().size()); }

std::string Orvalline::FactoryProgramName(int index) const {
    const std::vector<presets::PresetRecord>& records = presets::factoryPresets();
    return index >= 0 && index < NFactoryPrograms() ? records[static_cast<std::size_t>(index)].name : std::string();
}

bool Orvalline::LoadFactoryProgram(int index) {
    return presets_.loadFactoryPreset(index, presets::PresetSession::LoadedBy::Host);
}

void Orvalline::OnIdle() {
    inputMeter_.transmit([this](const framework::MeterMessage& message) { editor_.deliverMeterMessage(message); });
    outputMeter_.transmit([this](const framework::MeterMessage& message) { editor_.deliverMeterMessage(message); });
    editor_.OnIdle();
    presets_.onIdle();
}

}  // namespace core
