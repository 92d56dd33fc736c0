// The preset flows: save (with the replace question), load, delete, and the two idle steps that
// keep the current preset's modified marker. [UI thread]

#include "presets/PresetSession.h"

#include "framework/Text.h"
#include "platform/Files.h"
#include "presets/FactoryPresets.h"
#include "presets/StateChunk.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace presets {

namespace {

// Tracks the current preset's name, where it came from, and whether the user has moved parameters
// away from the values it was loaded or saved with. Save, load and state restore each set the name
// and mark the baseline as pending. The next onIdle then snapshots every parameter as the baseline
// and folds carriedModified_ into presetModified_; later ticks compare live values with that
// snapshot and raise the marker once. A save that would replace a file is parked in
// pendingSaveName_ and asked about at the next tick, before edit tracking runs. The name is
// guarded by presetNameLock_ because other threads read it; the flags are atomics.
constexpr const char* kSaveCaption = "Save preset";
constexpr const char* kLoadCaption = "Load preset";
constexpr const char* kDeleteCaption = "Delete preset";

// Keeps the records' order, so the names come out in the same order as the list they come from.
std::vector<std::string> namesOf(const std::vector<PresetRecord>& records) {
    std::vector<std::string> names;
    names.reserve(records.size());
    for (const PresetRecord& record : records)
        names.push_back(record.name);
    return names;
}

}  // namespace

PresetSession::PresetSession(framework::PluginBase& plugin, PresetSessionHooks hooks)
    : plugin_(plugin), hooks_(std::move(hooks)) {}

std::string PresetSession::currentPresetName() const {
    std::lock_guard lock(presetNameLock_);
    return currentPresetName_;
}

// Origin becomes ByName because a state holds only a name. The chunk's marker waits in
// carriedModified_ until the next tick, when it moves into presetModified_.
void PresetSession::restoreFromState(std::string name, bool modified) {
    {
        std::lock_guard lock(presetNameLock_);
        currentPresetName_ = std::move(name);
    }
    presetOrigin_.store(Origin::ByName);
    carriedModified_.store(modified);
    presetModified_.store(false);
    baselinePending_.store(true);
}

bool PresetSession::currentPresetIsFactory() {
    const Origin origin = presetOrigin_.load();
    // Once resolved, User or Factory is returned directly; only ByName costs a folder listing.
    if (origin != Origin::ByName) return origin == Origin::Factory;
    const std::string name = currentPresetName();
    const std::vector<std::string> userNames = presetNames();
    // For example, "Warm" counts as factory only when factoryPresetIndex finds it and no user
    // preset is named "Warm"; an empty name never does.
    const bool factory = !name.empty() && factoryPresetIndex(name) &&
                         std::find(userNames.begin(), userNames.end(), name) == userNames.end();
    // Kept unless a state was read meanwhile.
    Origin expected = Origin::ByName;
    // Writes only while the origin is still ByName, so an origin set by a save or load in between
    // is not overwritten.
    presetOrigin_.compare_exchange_strong(expected, factory ? Origin::Factory : Origin::User);
    return factory;
}

void PresetSession::onIdle() {
    runPendingSave();
    trackPresetEdits();
}

void PresetSession::requestSavePreset(const std::string& name) {
    // Saving under the current name never asks, because writePresetFile replaces a file that
    // already holds this name.
    if (name == currentPresetName()) {
        savePreset(name, false);
        return;
    }
    // Replacing another file needs the user's word; the question waits for the next idle tick.
    if (const auto path = uniquePresetPath(presetsFolder(), name); path && platform::pathExists(*path)) {
        // Holds one name only; a second request before the tick replaces the first.
        pendingSaveName_ = name;
        return;
    }
    savePreset(name, false);
}

void PresetSession::savePreset(const std::string& requestedName, bool askBeforeReplacing) {
    try {
        // For example, "  Pad\t" is saved as "Pad", and a name of only blanks does nothing.
        const std::string name = framework::trimSpacesAndTabs(requestedName);
        if (name.empty()) return;
        // With askBeforeReplacing false no path is looked up, so an existing file of this name is
        // replaced without a question.
        const auto path = askBeforeReplacing ? uniquePresetPath(presetsFolder(), name) : std::nullopt;
        if (path && platform::pathExists(*path)) {
            hooks_.ask(kSaveCaption, "A preset named \"" + name + "\" already exists. Replace it?",
                       [this, name] { storePreset(name); });
            return;
        }
        storePreset(name);
    } catch (const std::exception& error) {
        showPresetMessage(kSaveCaption, std::string("Could not save the preset: ") + error.what());
    }
}

void PresetSession::storePreset(const std::string& name) {
    // The name is set before the state is taken, so the file carries it with a cleared marker.
    std::string previousName;
    {
        std::lock_guard lock(presetNameLock_);
        previousName = std::exchange(currentPresetName_, name);
    }
    const Origin previousOrigin = presetOrigin_.exchange(Origin::User);
    // Both flags count: right after a restore, the carried marker has not yet been folded into
    // presetModified_.
    const bool wasModified = presetModified_.load() || carriedModified_.load();
    carriedModified_.store(false);
    startPresetRebaseline();

    std::string error;
    bool saved = false;
    try {
        framework::ByteChunk chunk;
        if (!hooks_.captureState(chunk))
            error = "the state could not be taken";
        else
            saved =
                writePresetFile(presetsFolder(), name, {chunk.data(), static_cast<std::size_t>(chunk.size())}, error)
                    .has_value();
    } catch (const std::exception& raised) {
        error = raised.what();
    }
    // On success the new baseline is taken at the next idle tick.
    if (saved) return;

    // Back to the preset the user had, with its marker: the next idle tick re-applies it.
    {
        std::lock_guard lock(presetNameLock_);
        currentPresetName_ = std::move(previousName);
    }
    // Restores Factory or ByName as well, so currentPresetIsFactory answers as before the failed
    // save.
    presetOrigin_.store(previousOrigin);
    carriedModified_.store(wasModified);
    startPresetRebaseline();
    showPresetMessage(kSaveCaption, "Could not save the preset: " + error);
}

void PresetSession::loadPreset(const PresetRecord& record) {
    try {
        std::string error;
        const std::optional<PresetRecord> preset = readPresetForLoading(record.path, error);
        if (!preset) {
            showPresetMessage(kLoadCaption, "Could not load the preset: " + error);
            return;
        }
        // The name the user chose it by, even where the file's own differs.
        PresetRecord named = *preset;
        // Only the name is replaced; the path and state stay those just read.
        named.name = record.name;
        applyPreset(named, false, LoadedBy::User);
    } catch (const std::exception& error) {
        showPresetMessage(kLoadCaption, std::string("Could not load the preset: ") + error.what());
    }
}

bool PresetSession::loadFactoryPreset(int index, LoadedBy by) {
    const std::vector<PresetRecord>& records = factoryPresets();
    // An index of -1 or one past the end returns false without a message.
    if (index < 0 || index >= static_cast<int>(records.size())) return false;
    try {
        return applyPreset(records[static_cast<std::size_t>(index)], true, by);
    } catch (const std::exception& error) {
        showPresetMessage(kLoadCaption, std::string("Could not load the preset: ") + error.what());
        return false;
    }
}

bool PresetSession::applyPreset(const PresetRecord& preset, bool fromFactory, LoadedBy by) {
    const framework::ByteChunk chunk(preset.state.data(), static_cast<int>(preset.state.size()));
    // The magic check runs first, so restoreState never sees a foreign chunk. On failure the name,
    // origin and marker stay unchanged.
    if (!StateChunk::beginsWithMagic(preset.state) || !hooks_.restoreState(chunk)) {
        showPresetMessage(kLoadCaption, "Could not load the preset: " + std::string(PresetStore::kDamagedStateText));
        return false;
    }

    if (by == LoadedBy::User) {
        // One undoable edit for the host, covering every parameter.
        const int count = plugin_.NParams();
        // Every Begin comes before any Set and every End after all of them, so the host sees a
        // single gesture.
        for (int i = 0; i < count; ++i)
            plugin_.BeginInformHostOfParamChange(i);
        // The plain values the preset holds, so that saving it again writes the same bytes.
        for (int i = 0; i < count; ++i)
            plugin_.SetParamFromUI(i, plugin_.GetParam(i).value());
        for (int i = 0; i < count; ++i)
            plugin_.EndInformHostOfParamChange(i);
    }
    hooks_.showLoaded();
    {
        std::lock_guard lock(presetNameLock_);
        currentPresetName_ = preset.name;
    }
    presetOrigin_.store(fromFactory ? Origin::Factory : Origin::User);
    carriedModified_.store(false);
    startPresetRebaseline();
    return true;
}

void PresetSession::deletePreset(const PresetRecord& record) {
    try {
        std::string error;
        // Deleting the current preset leaves its name current.
        if (!platform::removeFile(record.path, error))
            showPresetMessage(kDeleteCaption, "Could not delete the preset: " + error);
    } catch (const std::exception& error) {
        showPresetMessage(kDeleteCaption, std::string("Could not delete the preset: ") + error.what());
    }
}

std::vector<std::string> PresetSession::presetNames() const { return namesOf(listPresets()); }

void PresetSession::loadPresetNamed(const std::string& name) {
    const std::vector<PresetRecord> records = listPresets();
    // When two files share a name, the first in listPresets' sorted order is used.
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const PresetRecord& record) { return record.name == name; });
    if (found != records.end()) loadPreset(*found);
}

void PresetSession::deletePresetNamed(const std::string& name) {
    const std::vector<PresetRecord> records = listPresets();
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const PresetRecord& record) { return record.name == name; });
    if (found != records.end()) deletePreset(*found);
}

std::vector<std::string> PresetSession::factoryPresetNames() const { return namesOf(factoryPresets()); }

void PresetSession::loadFactoryPresetNamed(const std::string& name) {
    // An unknown name does nothing; a found one loads as the user's edit.
    if (const std::optional<int> index = factoryPresetIndex(name)) loadFactoryPreset(*index);
}

bool PresetSession::presetShownModified() const { return presetModified_.load() || carriedModified_.load(); }

void PresetSession::runPendingSave() {
    if (!pendingSaveName_) return;
    // The name is taken and cleared before asking, so a request made during the question waits for
    // the next tick.
    const std::string name = std::move(*pendingSaveName_);
    pendingSaveName_.reset();
    savePreset(name, true);
}

void PresetSession::trackPresetEdits() {
    // The tick that takes the baseline does not compare values.
    if (baselinePending_.exchange(false)) {
        presetBaseline_.clear();
        for (int i = 0; i < plugin_.NParams(); ++i)
            presetBaseline_.push_back(plugin_.GetParam(i).value());
        // Consumes the carried marker, so it applies to one baseline only.
        presetModified_.store(carriedModified_.exchange(false));
        return;
    }
    // Stops early once the marker is set or when there is no preset name.
    if (presetModified_.load() || currentPresetName().empty()) return;
    // When the parameter count no longer matches the baseline, nothing is compared until the next
    // rebaseline.
    if (presetBaseline_.size() != static_cast<std::size_t>(plugin_.NParams())) return;
    for (int i = 0; i < plugin_.NParams(); ++i) {
        // The tolerance is relative: 0.5 against 0.5000004 stays unchanged, while 1000 against
        // 1000.01 differs by 0.01, above the 0.001 allowed, and counts as moved.
        if (movedFromPresetValue(plugin_.GetParam(i).value(), presetBaseline_[static_cast<std::size_t>(i)])) {
            presetModified_.store(true);
            hooks_.showModified();
            return;
        }
    }
}

// presetModified_ is cleared at once, while the snapshot waits for trackPresetEdits at the next
// tick.
void PresetSession::startPresetRebaseline() {
    presetBaseline_.clear();
    presetModified_.store(false);
    baselinePending_.store(true);
}

void PresetSession::showPresetMessage(const char* caption, const std::string& text) { hooks_.tell(caption, text); }

}  // namespace presets
