/*
 * Draws a row of rounded buttons placed left to right from the control's left edge, each followed
 * by the gap, and turns clicks on them into a normalized parameter value. Each button stands for a
 * value index, either its own or its position in the row. A click sets that index divided by the
 * item count minus one, and drawing rounds the value back the same way to find which button to
 * fill.
 */
#include "editor/RatioButtonsControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>
#include <cmath>

namespace editor {

using framework::Canvas;
using framework::IMouseMod;
using framework::IRECT;

RatioButtonsControl::RatioButtonsControl(const IRECT& bounds, int paramIdx, std::vector<Item> items,
                                         const framework::IText& style, framework::IColor accent, float gap)
    : IControl(bounds, paramIdx), items_(std::move(items)), selectedOutline_(accent.WithAlpha(255)),
      selectedFill_(accent.WithAlpha(56)), gap_(gap) {
    text_ = style;
}

int RatioButtonsControl::valueIndexOf(size_t item) const {
    const int own = items_[item].valueIndex;
    return own >= 0 ? own : static_cast<int>(item);
}

int RatioButtonsControl::selectedValueIndex() const {
    const int last = static_cast<int>(items_.size()) - 1;
    // Example with four items: a value of 0.62 gives lround(1.86) = 2. The clamp keeps the result
    // in 0..last, and max(last, 0) keeps the range valid when there are no items.
    return std::clamp(static_cast<int>(std::lround(GetValue() * last)), 0, std::max(last, 0));
}

IRECT RatioButtonsControl::itemRect(size_t item) const {
    const IRECT& bounds = GetRECT();
    float left = bounds.L;
    // Each left edge is the sum of the earlier widths plus one gap per earlier button; with widths
    // 40 and 60 and a gap of 4, the third button starts at L + 108.
    for (size_t j = 0; j < item; ++j)
        left += items_[j].width + gap_;
    return {left, bounds.T, left + items_[item].width, bounds.B};
}

void RatioButtonsControl::Draw(Canvas& g) {
    if (items_.empty()) return;
    const float radius = 0.5f * GetRECT().H();
    const int selected = selectedValueIndex();
    for (size_t i = 0; i < items_.size(); ++i) {
        const IRECT rect = itemRect(i);
        const bool isSelected = valueIndexOf(i) == selected;
        if (isSelected) g.FillRoundRect(selectedFill_, rect, radius);
        // Padding by -0.5 insets the 1-unit outline so it stays inside the button.
        g.DrawRoundRect(isSelected ? selectedOutline_ : unselectedOutline_, rect.GetPadded(-0.5f), radius, 1.f);
        g.DrawText(text_.WithColor(isSelected ? selectedText_ : unselectedText_), items_[i].text, rect);
    }
}

void RatioButtonsControl::OnMouseDown(float x, float y, const IMouseMod&) {
    // With fewer than two items the divisor below would be zero.
    if (items_.size() < 2) return;
    for (size_t i = 0; i < items_.size(); ++i) {
        const IRECT rect = itemRect(i);
        // The first button that contains the point takes the click; zero-width buttons never do.
        if (!rect.Empty() && rect.Contains(x, y)) {
            SetValue(static_cast<double>(valueIndexOf(i)) / static_cast<double>(items_.size() - 1));
            SetDirty(true);
            return;
        }
    }
}

}  // namespace editor
