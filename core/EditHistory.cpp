/*
 * Steps move between an undo deque and a redo vector: record pushes one and empties redo, undo
 * applies a step's before values, and redo applies its after values. apply returns what it
 * overwrote, which each move stores as the step's opposite side.
 */
#include "core/EditHistory.h"

#include <algorithm>
#include <utility>

namespace core {

void EditHistory::record(Step step) {
    std::erase_if(step.changes, [](const Change& change) { return change.before == change.after; });
    if (step.changes.empty() && !step.swapsSlots) return;
    redo_.clear();
    undo_.push_back(std::move(step));
    // Once the deque passes kMaxSteps, e.g. at the 201st step, the oldest goes.
    if (undo_.size() > kMaxSteps) undo_.pop_front();
}

bool EditHistory::undo(const Apply& apply, const Swap& swap) {
    if (undo_.empty()) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    if (step.swapsSlots) swap();
    // What the step replaced may since have moved (the host's automation): the redo restores
    // what stood at the moment of the undo.
    for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change)
        change->after = apply(change->index, change->before);
    redo_.push_back(std::move(step));
    return true;
}

bool EditHistory::redo(const Apply& apply, const Swap& swap) {
    if (redo_.empty()) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    if (step.swapsSlots) swap();
    // Oldest change first, reversing undo, so an index changed twice ends at its final value.
    for (Change& change : step.changes)
        change.before = apply(change.index, change.after);
    undo_.push_back(std::move(step));
    return true;
}

void EditHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace core
