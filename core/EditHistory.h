#pragma once

// The editor's undo history: each user gesture (a knob drag, a click, a typed value, a preset
// load, an A/B swap) is one step that records, for each parameter it changed, the value before
// and after. Kept in memory only. Values the host sets are never recorded; undoing a step puts
// back its values before, and keeps the values it replaced (a later change by the host included)
// for the redo, so that an undo followed by a redo loses nothing. [UI thread]

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace core {

class EditHistory {
public:
    struct Change {
        int index = 0;
        double before = 0.0;
        double after = 0.0;
    };
    struct Step {
        std::vector<Change> changes;
        // An A/B swap, which is its own inverse: taking it back or making it again swaps again.
        bool swapsSlots = false;
    };
    // Sets a parameter to value and returns the value it held.
    using Apply = std::function<double(int index, double value)>;
    using Swap = std::function<void()>;

    static constexpr std::size_t kMaxSteps = 200;

    // A new step; changes that moved nothing are dropped, and an empty step is not kept. A new
    // step ends what could be redone; beyond kMaxSteps the oldest is forgotten.
    void record(Step step);
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    std::size_t undoSteps() const { return undo_.size(); }
    // Takes back the latest step through apply, last change first, or through swap; false when
    // there is none.
    bool undo(const Apply& apply, const Swap& swap);
    // Makes the latest undone step again; false when there is none.
    bool redo(const Apply& apply, const Swap& swap);
    void clear();

private:
    std::deque<Step> undo_;
    std::vector<Step> redo_;
};

}  // namespace core
