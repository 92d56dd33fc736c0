#pragma once

#include <string>
#include <vector>

namespace framework {

// The contents of a popup menu: items in order, separators counting as items, so an item's index
// is its position. The control that opens a menu owns it; IGraphics shows it as an overlay and
// hands it back to the control with the chosen index set (IControl::OnPopupMenuSelection).
class IPopupMenu {
public:
    struct Item {
        std::string text;
        bool checked = false;
        bool enabled = true;
        bool separator = false;
    };

    void Clear() {
        items_.clear();
        chosen_ = -1;
    }
    // Returns the new item's index.
    int AddItem(std::string text, bool checked = false, bool enabled = true) {
        items_.push_back({std::move(text), checked, enabled, false});
        return NItems() - 1;
    }
    int AddSeparator() {
        items_.push_back({"", false, false, true});
        return NItems() - 1;
    }
    void CheckItem(int index, bool checked) {
        if (index >= 0 && index < NItems()) items_[static_cast<size_t>(index)].checked = checked;
    }

    int NItems() const { return static_cast<int>(items_.size()); }
    const Item& GetItem(int index) const { return items_.at(static_cast<size_t>(index)); }
    const std::vector<Item>& Items() const { return items_; }

    // The index of the chosen item, or -1 when none was chosen yet.
    int GetChosenItemIdx() const { return chosen_; }
    void SetChosenItemIdx(int index) { chosen_ = index; }

private:
    std::vector<Item> items_;
    int chosen_ = -1;
};

}  // namespace framework
