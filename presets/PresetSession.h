#pragma once

// The instance's current preset: its name, the values it was taken with, whether the user moved
// away from them, and the flows that save, load and delete presets. [UI thread] unless marked.

#include "framework/ByteChunk.h"
#include "framework/PluginBase.h"
#include "presets/PresetStore.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace presets {

// What the flows need from the instance and its editor.
struct PresetSessionHooks {
    // The instance's whole state as the host gets it; false when it could not be taken.
    std::function<bool(framework::ByteChunk& chunk)> captureState;
    // Restores a whole state as the host sets it; false when the state is damaged.
    std::function<bool(const framework::ByteChunk& chunk)> restoreState;
    // Asks a yes/no question in the open editor and runs onYes on "Yes"; nothing happens without
    // an editor.
    std::function<void(const std::string& caption, const std::string& question, std::function<void()> onYes)> ask;
    // Tells the user something in the open editor; nothing happens without one.
    std::function<void(const std::string& caption, const std::string& text)> tell;
    // The modified marker changed: the open editor redraws.
    std::function<void()> showModified;
    // A preset was loaded: the open editor shows its values and the window takes its size.
    std::function<void()> showLoaded;
};

class PresetSession {
public:
    PresetSession(framework::PluginBase& plugin, PresetSessionHooks hooks);
    PresetSession(const PresetSession&) = delete;
    PresetSession& operator=(const PresetSession&) = delete;

    // [any thread] The name the state chunk and the preset bar show; empty for none.
    std::string currentPresetName() const;
    // [any thread] The marker the preset bar shows and the state chunk keeps.
    bool presetShownModified() const;
    // [any thread] A state chunk was read: its name and marker become current and the values it
    // set become the new baseline at the next idle tick.
    void restoreFromState(std::string name, bool modified);

    // Whether the current preset is one of the factory's rather than the user's. After a state
    // was read, which only names the preset, a user preset of that name wins.
    bool currentPresetIsFactory();

    // The flows. Saving under another preset's name asks first, at the next idle tick.
    void requestSavePreset(const std::string& name);
    void savePreset(const std::string& name, bool askBeforeReplacing);
    void loadPreset(const PresetRecord& record);
    void deletePreset(const PresetRecord& record);
    // Whether a load is the user's edit, reported to the host as one gesture over every
    // parameter, or the host's own choice, which it learns of otherwise.
    enum class LoadedBy { User, Host };
    // The factory preset of this index (factoryPresets()); false when there is none or its state
    // was refused.
    bool loadFactoryPreset(int index, LoadedBy by = LoadedBy::User);
    // What the preset bar shows and does by name: the user's presets, and the factory's.
    std::vector<std::string> presetNames() const;
    void loadPresetNamed(const std::string& name);
    void deletePresetNamed(const std::string& name);
    std::vector<std::string> factoryPresetNames() const;
    void loadFactoryPresetNamed(const std::string& name);

    // The idle tick's preset steps: the pending save question, then the modified marker.
    void onIdle();

private:
    void runPendingSave();
    void trackPresetEdits();
    void storePreset(const std::string& name);
    bool applyPreset(const PresetRecord& preset, bool fromFactory, LoadedBy by);
    void startPresetRebaseline();
    void showPresetMessage(const char* caption, const std::string& text);

    framework::PluginBase& plugin_;
    PresetSessionHooks hooks_;

    mutable std::mutex presetNameLock_;
    std::string currentPresetName_;
    std::vector<double> presetBaseline_;
    // Where the current preset came from; a state read leaves it to be worked out by name.
    enum class Origin { User, Factory, ByName };
    std::atomic<Origin> presetOrigin_{Origin::User};
    std::atomic<bool> presetModified_{false};
    std::atomic<bool> carriedModified_{false};
    std::atomic<bool> baselinePending_{false};
    std::optional<std::string> pendingSaveName_;
};

}  // namespace presets
