#pragma once

#include "core/EditHistory.h"
#include "core/UpdateWorker.h"
#include "editor/EditorSession.h"
#include "framework/MeterSender.h"
#include "framework/PluginBase.h"
#include "presets/PresetSession.h"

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
struct StateChunk;
}

namespace core {

// The Orvalline plug-in: one instance per host insert. It owns the engine, the meters, the host
// integration and the state chunk; its current preset and its editor are kept by the preset and
// editor sessions, and the framework drives the editor session directly.
class Orvalline final : public framework::PluginBase, public editor::EditorSource {
public:
    // Whether the instance takes part in the process's update worker; tests leave it off, and the
    // instance then has an update check of its own that nothing runs.
    enum class UpdateWorkerStart { On, Off };

    // [UI thread]
    explicit Orvalline(UpdateWorkerStart worker = UpdateWorkerStart::On);
    ~Orvalline() override;

    presets::PresetSession& presets() { return presets_; }
    const presets::PresetSession& presets() const { return presets_; }
    editor::EditorSession& editor() { return editor_; }
    const editor::EditorSession& editor() const { return editor_; }
    // [UI thread] The update check that the editor's pill and settings menu read.
    updates::UpdateCheck& updateService() { return *updateCheck_; }

    // [UI thread] Every 20 ms, with or without an editor: meters, the editor, then the preset steps.
    void OnIdle() override;
    // [UI thread] The editor factory: the editor session makes the graphics context.
    std::unique_ptr<framework::IGraphics> CreateGraphics() override;

    // ---- The factory presets as the host's programs
    int NFactoryPrograms() const override;
    std::string FactoryProgramName(int index) const override;

    // ---- State chunk [any thread]
    // Neither touches an editor object: the writer reads the editor size the UI thread published,
    // and a restore publishes what changed for the idle tick to show.
    bool SerializeState(framework::ByteChunk& chunk) const override;
    int UnserializeState(const framework::ByteChunk& chunk, int startPos) override;
    int StateEnd(const framework::ByteChunk& chunk, int startPos) const override;
    bool SerializeStateWithSettingsOf(const framework::ByteChunk& settings, framework::ByteChunk& chunk) const override;
    // [UI thread] The output rings on in the colour stages' filters after the input stops.
    int TailSamples() const override;

    // ---- Host integration
    // [UI thread] "#3: Vox", "#3", or empty when the host tells nothing about the track.
    std::string trackLabel() const override;
    // [UI thread] The host track's colour as 0xRRGGBB, if it has one.
    std::optional<uint32_t> trackColour() const override;
    // [any thread] Current gain reduction as a negative dB value; 0 while bypassed.
    std::optional<double> ReportedGainReductionDb() const override;

    // ---- The editor's undo history and A/B slots [UI thread]
    // Each gesture on a parameter is one step of the history; host automation is not recorded.
    void BeginInformHostOfParamChange(int index) override;
    void EndInformHostOfParamChange(int index) override;
    bool canUndo() const override { return history_.canUndo(); }
    bool canRedo() const override { return history_.canRedo(); }
    void undo() override;
    void redo() override;
    int shownSlot() const override;
    void swapSlots() override;
    void copyAToB() override;
    // [any thread] The values of the slot not shown, in parameter index order.
    std::vector<double> hiddenSlotValues() const;

    // ---- Values published by the audio thread [any thread]
    float takeLeftStagePeakDb() override { return leftStagePeakDb_.exchange(0.0f); }
    float takeKr2bPeakDb() override { return kr2bPeakDb_.exchange(0.0f); }
    float totalGainReductionDb() const { return totalGainReductionDb_.load(std::memory_order_relaxed); }
    float autoGainDb() const override { return autoGainDb_.load(std::memory_order_relaxed); }
    editor::KeySignal keySignal() const override { return keySignal_.load(std::memory_order_relaxed); }

    // ---- For an editor in another instance than the audio (the LV2 UI), the measurements
    // travel as values instead of through this instance's meter queues and peak cells.
    // [audio thread] Hands the queued meter messages to sink, oldest first; only where no idle
    // tick runs in this instance, since a queue has one reader.
    template <class Sink>
    void transmitMeters(Sink&& sink) {
        inputMeter_.transmit(sink);
        outputMeter_.transmit(sink);
    }
    // [UI thread] Shows a meter message in the open editor, as the idle tick does.
    void showMeterMessage(const framework::MeterMessage& message) { editor_.deliverMeterMessage(message); }
    // [any thread] Raises the gain-reduction peak cells as a processed block does.
    void raiseStagePeaks(float leftDb, float kr2bDb);
    // [UI thread] The auto gain the audio instance applies, for the footer.
    void showAutoGainDb(float db) { autoGainDb_.store(db, std::memory_order_relaxed); }

protected:
    // [audio thread] The processing driver.
    void ProcessBlock(double** inputs, double** outputs, int frames) override;
    void OnReset() override;
    void noteKeySignal(int frames);
    bool LoadFactoryProgram(int index) override;
    // [any thread] The A/B slots travel in the component state's trailing block.
    void SerializeTrailer(framework::ByteChunk& payload) const override;
    bool TrailerIsReadable(const framework::ByteChunk& payload) const override;
    void UnserializeTrailer(const framework::ByteChunk* payload) override;

private:
    std::vector<double> currentValues() const;
    // Sets every parameter to values as one user edit per parameter, unrecorded; returns the
    // changes it made.
    EditHistory::Step applyAsUserEdits(const std::vector<double>& values);
    // One unrecorded user edit; returns the value it replaced.
    double applyOne(int index, double value);
    // The swap itself: the shown values go to the hidden slot and the hidden ones are shown.
    void exchangeSlots();
    // A preset's state, recorded as one step.
    bool loadPresetState(const framework::ByteChunk& chunk);
    void applyState(const presets::StateChunk& state);
    // The chunk with this instance's parameter values and host bypass in place of its own.
    bool appendWithOwnValues(presets::StateChunk& state, framework::ByteChunk& chunk) const;

    std::unique_ptr<engine::DynamicsEngine> engine_;
    framework::MeterSender inputMeter_;
    framework::MeterSender outputMeter_;
    std::atomic<float> leftStagePeakDb_{0.0f};
    std::atomic<float> kr2bPeakDb_{0.0f};
    std::atomic<float> totalGainReductionDb_{0.0f};
    std::atomic<float> autoGainDb_{0.0f};
    std::atomic<editor::KeySignal> keySignal_{editor::KeySignal::Unknown};
    int64_t keySilentFrames_ = 0;  // [audio thread] since the key input last brought a signal

    EditHistory history_;
    // The value each parameter had when the user's gesture on it began, while one is open.
    std::vector<std::optional<double>> gestureStart_;
    // Set while the history itself or a swap edits, so those edits are not recorded again.
    bool replaying_ = false;
    mutable std::mutex slotsLock_;  // the slots are read by state writers on host threads
    int shownSlot_ = 0;
    std::vector<double> hiddenSlot_;

    // The process's update check while the instance takes part in it, else one of its own.
    std::optional<SharedUpdateCheck> sharedUpdates_;
    std::shared_ptr<updates::UpdateCheck> updateCheck_;
    presets::PresetSession presets_;
    editor::EditorSession editor_;
};

}  // namespace core
