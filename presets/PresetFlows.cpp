// The instance's preset flows: save (with the replace question), load, delete, and the two idle
// steps that keep the current preset's modified marker. [UI thread]

#include "core/Orvalline.h"

#include "core/EditorSizing.h"
#include "framework/graphics/IGraphics.h"
#include "platform/Files.h"
#include "presets/PresetStore.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

using framework::MessageBoxButtons;
using framework::MessageBoxResult;

namespace {

constexpr const char* kSaveCaption = "Save preset";
constexpr const char* kLoadCaption = "Load preset";
constexpr const char* kDeleteCaption = "Delete preset";

std::string trimSpacesAndTabs(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

void Orvalline::requestSavePreset(const std::string& name) {
    if (name == CurrentPresetName()) {
        savePreset(name, false);
        return;
    }
    // Replacing another file needs the user's word; the question waits for the next idle tick.
    if (platform::pathExists(presets::uniquePresetPath(presets::presetsFolder(), name))) {
        pendingSaveName_ = name;
        return;
    }
    savePreset(name, false);
}

void Orvalline::savePreset(const std::string& requestedName, bool askBeforeReplacing) {
    try {
        const std::string name = trimSpacesAndTabs(requestedName);
        if (name.empty()) return;
        if (askBeforeReplacing &&
            platform::pathExists(presets::uniquePresetPath(presets::presetsFolder(), name))) {
            framework::IGraphics* ui = GetUI();
            if (!ui) return;
            ui->ShowMessageBox(kSaveCaption, "A preset named \"" + name + "\" already exists. Replace it?",
                               MessageBoxButtons::YesNo, [this, name](MessageBoxResult answer) {
                                   if (answer == MessageBoxResult::Yes) storePreset(name);
                               });
            return;
        }
        storePreset(name);
    } catch (const std::exception& error) {
        showPresetMessage(kSaveCaption, std::string("Could not save the preset: ") + error.what());
    }
}

void Orvalline::storePreset(const std::string& name) {
    // The name is set before the state is taken, so the file carries it with a cleared marker.
    std::string previousName;
    {
        std::lock_guard lock(presetNameLock_);
        previousName = std::exchange(currentPresetName_, name);
    }
    const bool wasModified = presetModified_.load() || carriedModified_.load();
    carriedModified_.store(false);
    startPresetRebaseline();

    std::string error;
    bool saved = false;
    try {
        framework::ByteChunk chunk;
        if (!SerializeState(chunk))
            error = "the state could not be taken";
        else
            saved = presets::writePresetFile(presets::presetsFolder(), name,
                                             {chunk.data(), static_cast<std::size_t>(chunk.size())}, error)
                        .has_value();
    } catch (const std::exception& raised) {
        error = raised.what();
    }
    if (saved) return;

    // Back to the preset the user had, with its marker: the next idle tick re-applies it.
    {
        std::lock_guard lock(presetNameLock_);
        currentPresetName_ = std::move(previousName);
    }
    carriedModified_.store(wasModified);
    startPresetRebaseline();
    showPresetMessage(kSaveCaption, "Could not save the preset: " + error);
}

void Orvalline::loadPreset(const presets::PresetRecord& record) {
    const std::string failure = "Could not load the preset: ";
    try {
        std::string error;
        const std::optional<presets::PresetRecord> preset = presets::readPresetForLoading(record.path, error);
        if (!preset) {
            showPresetMessage(kLoadCaption, failure + error);
            return;
        }
        const framework::ByteChunk chunk(preset->state.data(), static_cast<int>(preset->state.size()));
        if (UnserializeState(chunk, 0) < 0) {
            showPresetMessage(kLoadCaption, failure + std::string(presets::PresetStore::kDamagedStateText));
            return;
        }

        // One undoable edit for the host, covering every parameter.
        for (int i = 0; i < NParams(); ++i) BeginInformHostOfParamChange(i);
        for (int i = 0; i < NParams(); ++i) SendParameterValueFromUI(i, GetParam(i).normalizedValue());
        for (int i = 0; i < NParams(); ++i) EndInformHostOfParamChange(i);
        if (framework::IGraphics* ui = GetUI())
            for (int i = 0; i < NParams(); ++i) ui->SendParameterValueFromDelegate(i, GetParam(i).normalizedValue());

        if (const int width = restoredEditorWidth_.load(); width > 0) {
            const float scale = static_cast<float>(width) / editor_sizing::kBaseWidth;
            if (std::fabs(scale - CurrentWindowScale()) > 0.01f) SetWindowScale(scale);
        }
        {
            std::lock_guard lock(presetNameLock_);
            currentPresetName_ = record.name;
        }
        carriedModified_.store(false);
        startPresetRebaseline();
    } catch (const std::exception& error) {
        showPresetMessage(kLoadCaption, failure + error.what());
    }
}

void Orvalline::deletePreset(const presets::PresetRecord& record) {
    try {
        std::string error;
        if (!platform::removeFile(record.path, error))
            showPresetMessage(kDeleteCaption, "Could not delete the preset: " + error);
    } catch (const std::exception& error) {
        showPresetMessage(kDeleteCaption, std::string("Could not delete the preset: ") + error.what());
    }
}

std::vector<std::string> Orvalline::presetNames() const {
    std::vector<std::string> names;
    for (const presets::PresetRecord& record : presets::listPresets()) names.push_back(record.name);
    return names;
}

void Orvalline::loadPresetNamed(const std::string& name) {
    const std::vector<presets::PresetRecord> records = presets::listPresets();
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const presets::PresetRecord& record) { return record.name == name; });
    if (found != records.end()) loadPreset(*found);
}

void Orvalline::deletePresetNamed(const std::string& name) {
    const std::vector<presets::PresetRecord> records = presets::listPresets();
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const presets::PresetRecord& record) { return record.name == name; });
    if (found != records.end()) deletePreset(*found);
}

bool Orvalline::presetShownModified() const { return presetModified_.load() || carriedModified_.load(); }

void Orvalline::runPendingSave() {
    if (!pendingSaveName_) return;
    const std::string name = std::move(*pendingSaveName_);
    pendingSaveName_.reset();
    savePreset(name, true);
}

void Orvalline::trackPresetEdits() {
    if (baselinePending_.exchange(false)) {
        presetBaseline_.clear();
        for (int i = 0; i < NParams(); ++i) presetBaseline_.push_back(GetParam(i).value());
        presetModified_.store(carriedModified_.exchange(false));
        return;
    }
    if (presetModified_.load() || CurrentPresetName().empty()) return;
    if (presetBaseline_.size() != static_cast<std::size_t>(NParams())) return;
    for (int i = 0; i < NParams(); ++i) {
        if (presets::movedFromPresetValue(GetParam(i).value(), presetBaseline_[static_cast<std::size_t>(i)])) {
            presetModified_.store(true);
            if (framework::IGraphics* ui = GetUI()) ui->SetAllControlsDirty();
            return;
        }
    }
}

void Orvalline::startPresetRebaseline() {
    presetBaseline_.clear();
    presetModified_.store(false);
    baselinePending_.store(true);
}

void Orvalline::showPresetMessage(const char* caption, const std::string& text) {
    if (framework::IGraphics* ui = GetUI()) ui->ShowMessageBox(caption, text, MessageBoxButtons::Ok, [](MessageBoxResult) {});
}
