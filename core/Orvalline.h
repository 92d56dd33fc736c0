#pragma once

#include "core/Parameters.h"
#include "core/UpdateWorker.h"
#include "framework/MeterSender.h"
#include "framework/PluginBase.h"
#include "framework/graphics/IGraphicsStructs.h"
#include "vst3/extensions.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class DynamicsEngine;
}
namespace updates {
class UpdateCheck;
}
namespace presets {
struct PresetRecord;
struct StateChunk;
}

class Orvalline;
namespace editor {
void LayoutEditor(Orvalline& plugin, framework::IGraphics& graphics);
}

// The instance's answer to PreSonus' gain-reduction query. It lives inside the instance and
// shares the reference count of the instance's VST3 object. [any thread]
class GainReductionReport final : public vst3::IGainReductionInfo {
public:
    explicit GainReductionReport(Orvalline& owner) : owner_(owner) {}
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    double getGainReductionValueInDb() override;

private:
    Orvalline& owner_;
};

// The Orvalline plug-in: one instance per host insert.
class Orvalline final : public framework::PluginBase {
public:
    static constexpr const char* kVersionText = "0.12.4";
    static constexpr int kInputMeterTag = 2;
    static constexpr int kOutputMeterTag = 3;
    static constexpr int kColourThemeCount = 6;
    static constexpr int kDawColourTheme = 5;

    // [UI thread]
    Orvalline();
    ~Orvalline() override;

    // ---- Framework hooks
    // [UI thread] The host resized the window to width x height physical pixels.
    void OnHostResize(int width, int height) override;
    // [UI thread] Adjusts a proposed window size; true when accepted unchanged.
    bool OnEditorSizeConstraint(int& width, int& height) override;
    // [UI thread] Editor-side reaction to a parameter change from any source.
    void OnParamChangeUI(int index, framework::ChangeSource source) override;
    // [UI thread] Every 20 ms, with or without an editor.
    void OnIdle() override;
    // [UI thread] The editor's graphics context and its controls; the view sets and clears it.
    std::unique_ptr<framework::IGraphics> CreateGraphics() override;
    void SetUI(framework::IGraphics* graphics) override;
    void LayoutUI(framework::IGraphics& graphics) override;
    // [UI thread] Looks up REAPER's interface, then initialises the framework.
    vst3::tresult Initialize(vst3::FUnknown* hostContext) override;
    vst3::FUnknown* QueryExtraInterface(const vst3::int8* interfaceId) override;
    // [UI thread] Typed text for continuous parameters goes through ParseNumber.
    bool TextToNormalized(vst3::ParamID id, const std::string& text, double& normalized) const override;

    // ---- State chunk [any thread]
    // Neither touches an editor object: the writer reads the editor size the UI thread published,
    // and a restore publishes what changed for the idle tick to show.
    bool SerializeState(framework::ByteChunk& chunk) const override;
    int UnserializeState(const framework::ByteChunk& chunk, int startPos) override;
    int StateEnd(const framework::ByteChunk& chunk, int startPos) const override;
    // [UI thread] The output rings on in the colour stages' filters after the input stops.
    int TailSamples() const override;

    // ---- Host integration
    // [UI thread] "#3: Vox", "#3", or empty when the host tells nothing about the track.
    std::string TrackLabel() const;
    // [UI thread] The host track's colour as 0xRRGGBB, if it has one.
    std::optional<uint32_t> TrackColour() const;
    // [any thread] Current gain reduction as a negative dB value; 0 while bypassed.
    double GainReductionReportDb() const;

    // ---- Values published by the audio thread [any thread]
    float TakeLeftStagePeakDb() { return leftStagePeakDb_.exchange(0.0f); }
    float TakeKr2bPeakDb() { return kr2bPeakDb_.exchange(0.0f); }
    float TotalGainReductionDb() const { return totalGainReductionDb_.load(std::memory_order_relaxed); }
    float AutoGainDb() const { return autoGainDb_.load(std::memory_order_relaxed); }

    // ---- For an editor in another instance than the audio (the LV2 UI), the measurements
    // travel as values instead of through this instance's meter queues and peak cells.
    // [audio thread] Hands the queued meter messages to sink, oldest first; only where no idle
    // tick runs in this instance, since a queue has one reader.
    template <class Sink>
    void TransmitMeters(Sink&& sink) {
        inputMeter_.transmit(sink);
        outputMeter_.transmit(sink);
    }
    // [UI thread] Shows a meter message in the open editor, as the idle tick does.
    void ShowMeterMessage(const framework::MeterMessage& message) { deliverMeterMessage(message); }
    // [any thread] Raises the gain-reduction peak cells as a processed block does.
    void RaiseStagePeaks(float leftDb, float kr2bDb);

    int ColourThemeIndex() const { return colourThemeIndex_.load(); }
    // [UI thread] The update check that the editor's pill and settings menu read.
    updates::UpdateCheck& UpdateService() { return *updateCheck_; }
    bool RelayoutRequested() const { return relayoutRequested_.load(); }
    float ScreenScale() const { return screenScale_.load(); }
    std::string CurrentPresetName() const;
    int RestoredEditorWidth() const { return restoredEditorWidth_.load(); }
    int RestoredEditorHeight() const { return restoredEditorHeight_.load(); }

    // ---- Editor (editor/) [UI thread]
    // The colour theme's accent with the given alpha; under "DAW color" it follows the track.
    framework::IColor AccentColour(int alpha) const;
    // An unknown index becomes 0 ("Green"); a change rebuilds the editor on the next idle tick.
    void SetColourTheme(int index);
    // Resizes the open editor to scale x its base size, within the editor's size limits.
    void SetWindowScale(float scale);
    // The open editor's scale, else the scale of the stored window size, else 1.
    float CurrentWindowScale() const;

    // ---- Presets [UI thread] (presets/PresetFlows.cpp)
    void requestSavePreset(const std::string& name);
    void savePreset(const std::string& name, bool askBeforeReplacing);
    void loadPreset(const presets::PresetRecord& record);
    void deletePreset(const presets::PresetRecord& record);
    // The two preset steps of the idle tick.
    void runPendingSave();
    void trackPresetEdits();
    // What the preset bar shows and does by name.
    std::vector<std::string> presetNames() const;
    void loadPresetNamed(const std::string& name);
    void deletePresetNamed(const std::string& name);
    bool presetShownModified() const;

protected:
    // [audio thread] The processing driver.
    void ProcessBlock(double** inputs, double** outputs, int frames) override;
    void OnReset() override;
    void SendParameterValueToEditor(int index, double normalized) override;

private:
    // The layout reads the title text and records what it was built for.
    friend void editor::LayoutEditor(Orvalline& plugin, framework::IGraphics& graphics);

    using GetSetTrackInfoString = bool (*)(void* track, const char* attribute, char* text, bool set);
    using GetTrackInfoValue = double (*)(void* track, const char* attribute);
    using ColourFromNative = void (*)(int colour, int* red, int* green, int* blue);

    void feedMeter(framework::MeterSender& sender, double* const* buffers, int channels, int frames, int tag, double gain);
    void showShade(const char* group, bool shown);
    void deliverMeterMessage(const framework::MeterMessage& message);
    // [any thread] Logical editor size for the state chunk, as the UI thread last published it.
    std::pair<int, int> logicalEditorSize() const;
    // [UI thread] Publishes the logical editor size: the open editor's base size at its draw
    // scale, else the stored window size at the stored screen scale.
    void publishEditorSize();
    // [any thread] A restored logical size for the next editor, when none is open; the window
    // size it gives is published at once and taken by the UI thread.
    void requestEditorSize(int width, int height);
    // [UI thread] Takes the window size a restore asked for, while no editor is open.
    void applyRequestedEditorSize();
    void applyState(const presets::StateChunk& state);
    float editorScreenScale() const;
    void storePreset(const std::string& name);
    void startPresetRebaseline();
    void showPresetMessage(const char* caption, const std::string& text);

    std::atomic<float> screenScale_{1.0f};
    // Width and height packed into one cell, so readers on other threads see a matching pair.
    std::atomic<uint64_t> publishedEditorSize_{0};
    std::atomic<uint64_t> requestedEditorSize_{0};  // 0: no request
    std::atomic<bool> editorOpen_{false};
    std::unique_ptr<engine::DynamicsEngine> engine_;
    framework::MeterSender inputMeter_;
    framework::MeterSender outputMeter_;
    std::vector<double> meterMix_;
    std::atomic<float> leftStagePeakDb_{0.0f};
    std::atomic<float> kr2bPeakDb_{0.0f};
    std::atomic<float> totalGainReductionDb_{0.0f};
    std::atomic<float> autoGainDb_{0.0f};

    mutable std::mutex presetNameLock_;
    std::string currentPresetName_;
    std::vector<double> presetBaseline_;
    std::atomic<bool> presetModified_{false};
    std::atomic<bool> carriedModified_{false};
    std::atomic<bool> baselinePending_{false};
    std::optional<std::string> pendingSaveName_;
    std::atomic<int> restoredEditorWidth_{0};
    std::atomic<int> restoredEditorHeight_{0};

    std::shared_ptr<updates::UpdateCheck> updateCheck_;
    UpdateWorker updateWorker_;

    std::atomic<int> colourThemeIndex_{kDawColourTheme};
    std::atomic<bool> relayoutRequested_{false};
    std::atomic<int> laidOutOrder_{-1};
    std::atomic<int> laidOutLeftModel_{-1};
    int lastTrackColour_ = -1;
    std::string trackLabelText_;
    std::string footerText_;

    vst3::IReaperHostApplication* reaperHost_ = nullptr;
    GetSetTrackInfoString getSetTrackInfoString_ = nullptr;
    GetTrackInfoValue getTrackInfoValue_ = nullptr;
    ColourFromNative colourFromNative_ = nullptr;
    GainReductionReport gainReductionReport_{*this};
};
