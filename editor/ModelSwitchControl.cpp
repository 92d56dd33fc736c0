/*
 * Switches a two-state parameter through two clickable words with a separator between them. Draw
 * measures the words on every frame and stores their rectangles in labelRects_. hitLabel uses
 * those rectangles for clicks and hover, so the mouse hits nothing until the first draw. A value
 * above 0.5 selects the second word, and clicking a word writes its index, 0 or 1.
 */
#include "editor/ModelSwitchControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

namespace editor {

using framework::Canvas;
using framework::IMouseMod;
using framework::IRECT;

ModelSwitchControl::ModelSwitchControl(const IRECT& bounds, int paramIdx, std::string label0, std::string label1,
                                       const framework::IText& labelStyle, const framework::IText& separatorStyle,
                                       float gap)
    : IControl(bounds, paramIdx), labels_{std::move(label0), std::move(label1)}, labelStyle_(labelStyle),
      separatorStyle_(separatorStyle), gap_(gap) {}

void ModelSwitchControl::Draw(Canvas& g) {
    static const std::string separator = "|";
    const IRECT& bounds = GetRECT();
    const float width0 = g.MeasureText(labelStyle_, labels_[0]);
    const float separatorWidth = g.MeasureText(separatorStyle_, separator);
    const float width1 = g.MeasureText(labelStyle_, labels_[1]);
    // The order is word 0, a gap, the separator, a gap, word 1. With width0 40, gap 6 and a 4 px
    // separator, the separator starts at L+46 and word 1 at L+56.
    const float separatorLeft = bounds.L + width0 + gap_;
    const float label1Left = separatorLeft + separatorWidth + gap_;
    labelRects_[0] = IRECT(bounds.L, bounds.T, bounds.L + width0, bounds.B);
    labelRects_[1] = IRECT(label1Left, bounds.T, label1Left + width1, bounds.B);

    const int selected = selectedIndex();
    for (int k = 0; k < 2; ++k) {
        const framework::IColor colour = k == selected      ? selectedColour_
                                         : k == hoverIndex_ ? hoveredColour_
                                                            : unselectedColour_;
        const auto index = static_cast<size_t>(k);
        g.DrawText(labelStyle_.WithColor(colour), labels_[index], labelRects_[index]);
    }
    g.DrawText(separatorStyle_, separator, IRECT(separatorLeft, bounds.T, separatorLeft + separatorWidth, bounds.B));
}

int ModelSwitchControl::hitLabel(float x, float y) const {
    // Label 0 is tested first. Rectangles still empty before the first draw are skipped.
    for (int k = 0; k < 2; ++k) {
        const IRECT& rect = labelRects_[static_cast<size_t>(k)];
        if (!rect.Empty() && rect.Contains(x, y)) return k;
    }
    return -1;
}

void ModelSwitchControl::OnMouseDown(float x, float y, const IMouseMod&) {
    const int hit = hitLabel(x, y);
    // Clicks on the gaps, on the separator or on the already selected word leave the value alone.
    if (hit < 0 || hit == selectedIndex()) return;
    SetValue(hit);
    SetDirty(true);
}

void ModelSwitchControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    int hit = hitLabel(x, y);
    // The selected word never counts as hovered, so only the dim word is raised.
    if (hit == selectedIndex()) hit = -1;
    // A redraw is requested only when the hovered word actually changes.
    if (hit != hoverIndex_) {
        hoverIndex_ = hit;
        SetDirty(false);
    }
}

void ModelSwitchControl::OnMouseOut() {
    IControl::OnMouseOut();
    hoverIndex_ = -1;
    SetDirty(false);
}

}  // namespace editor
