// The user's edits in the editor: the undo history that records each gesture, and the two
// settings slots that the A/B toggle swaps. [UI thread] except where marked.
#include "core/Orvalline.h"

#include <utility>

namespace core {

void Orvalline::BeginInformHostOfParamChange(int index) {
    auto& start = gestureStart_[static_cast<size_t>(index)];
    if (!replaying_ && !start) start = GetParam(index).value();
    PluginBase::BeginInformHostOfParamChange(index);
}

void Orvalline::EndInformHostOfParamChange(int index) {
    PluginBase::EndInformHostOfParamChange(index);
    auto& start = gestureStart_[static_cast<size_t>(index)];
    if (replaying_ || !start) return;
    history_.record({{{index, *start, GetParam(index).value()}}});
    start.reset();
}

std::vector<double> Orvalline::currentValues() const {
    std::vector<double> values;
    values.reserve(static_cast<size_t>(NParams()));
    for (int i = 0; i < NParams(); ++i)
        values.push_back(GetParam(i).value());
    return values;
}

EditHistory::Step Orvalline::applyAsUserEdits(const std::vector<double>& values) {
    EditHistory::Step step;
    replaying_ = true;
    // One gesture per parameter, all open at once, so the host sees a single edit of them all.
    for (int i = 0; i < NParams(); ++i)
        BeginInformHostOfParamChange(i);
    for (int i = 0; i < NParams(); ++i) {
        const double before = GetParam(i).value();
        SetParamFromUI(i, values[static_cast<size_t>(i)]);
        step.changes.push_back({i, before, GetParam(i).value()});
    }
    for (int i = 0; i < NParams(); ++i)
        EndInformHostOfParamChange(i);
    replaying_ = false;
    return step;
}

void Orvalline::undo() {
    history_.undo([this](int index, double value) { return applyOne(index, value); }, [this] { exchangeSlots(); });
}

void Orvalline::redo() {
    history_.redo([this](int index, double value) { return applyOne(index, value); }, [this] { exchangeSlots(); });
}

double Orvalline::applyOne(int index, double value) {
    const double replaced = GetParam(index).value();
    replaying_ = true;
    BeginInformHostOfParamChange(index);
    SetParamFromUI(index, value);
    EndInformHostOfParamChange(index);
    replaying_ = false;
    return replaced;
}

bool Orvalline::loadPresetState(const framework::ByteChunk& chunk) {
    const std::vector<double> before = currentValues();
    if (UnserializeState(chunk, 0) < 0) return false;
    EditHistory::Step step;
    for (int i = 0; i < NParams(); ++i)
        step.changes.push_back({i, before[static_cast<size_t>(i)], GetParam(i).value()});
    history_.record(std::move(step));
    return true;
}

int Orvalline::shownSlot() const {
    std::lock_guard lock(slotsLock_);
    return shownSlot_;
}

std::vector<double> Orvalline::hiddenSlotValues() const {
    std::lock_guard lock(slotsLock_);
    return hiddenSlot_;
}

void Orvalline::exchangeSlots() {
    std::vector<double> shown;
    {
        std::lock_guard lock(slotsLock_);
        shown = std::exchange(hiddenSlot_, currentValues());
        shownSlot_ = 1 - shownSlot_;
    }
    applyAsUserEdits(shown);
}

void Orvalline::swapSlots() {
    exchangeSlots();
    history_.record({{}, true});
}

// With A shown, B (hidden) takes A's values; with B shown, the parameters take A's values as one
// undoable step.
void Orvalline::copyAToB() {
    std::vector<double> a;
    {
        std::lock_guard lock(slotsLock_);
        if (shownSlot_ == 0) {
            hiddenSlot_ = currentValues();
            return;
        }
        a = hiddenSlot_;
    }
    history_.record(applyAsUserEdits(a));
}

// The trailing block: the shown slot (0 A, 1 B), the count C, then the hidden slot's C values.
void Orvalline::SerializeTrailer(framework::ByteChunk& payload) const {
    std::lock_guard lock(slotsLock_);
    payload.putInt32(shownSlot_);
    payload.putInt32(static_cast<int32_t>(hiddenSlot_.size()));
    for (const double value : hiddenSlot_)
        payload.putDouble(value);
}

// The block holds exactly its count of values, and a slot that exists.
bool Orvalline::TrailerIsReadable(const framework::ByteChunk& payload) const {
    int32_t shown = -1;
    int32_t count = -1;
    const int position = payload.getInt32(payload.getInt32(0, shown), count);
    return position >= 0 && (shown == 0 || shown == 1) && count >= 0 &&
           int64_t{count} * 8 == int64_t{payload.size()} - position;
}

// A state without the block (an older version's) shows A, and B starts as a copy of it. Values
// beyond the parameters are ignored, missing ones take their defaults, as in the state chunk.
void Orvalline::UnserializeTrailer(const framework::ByteChunk* payload) {
    int32_t shown = 0;
    std::vector<double> hidden = currentValues();
    if (payload) {
        int32_t count = 0;
        int position = payload->getInt32(payload->getInt32(0, shown), count);
        for (int i = 0; i < NParams(); ++i) {
            double value = GetParam(i).defaultValue();
            if (i < count) position = payload->getDouble(position, value);
            hidden[static_cast<size_t>(i)] = GetParam(i).constrain(value);
        }
    }
    std::lock_guard lock(slotsLock_);
    shownSlot_ = shown;
    hiddenSlot_ = std::move(hidden);
}

}  // namespace core
