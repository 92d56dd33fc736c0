/*
 * Decides which physical-pixel areas to redraw and draws them. Dirty controls and forced
 * invalidations become whole-pixel boxes that are merged until none overlap. Each area then starts
 * from a cached background picture, which updateBackground rebuilds when the window size changes
 * or it is invalidated. After that come the controls reaching into the area, in attachment order,
 * and then drawAbove. DrawAreas clears every control's dirty flag and the forced list, so
 * CollectDirtyAreas must run before it each frame.
 */
#include "framework/graphics/Compositor.h"

#include "framework/graphics/IControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace framework {

IRECT PixelGrid::PixelBox(const IRECT& r) const {
    // floor and ceil widen to whole pixels, so partly covered pixels are redrawn; at scale 1.5, L
    // 3.5 gives 5.25 then 5, and R 10.1 gives 15.15 then 16.
    const IRECT box{std::floor(r.L * scale), std::floor(r.T * scale), std::ceil(r.R * scale), std::ceil(r.B * scale)};
    return box.Intersect({0.f, 0.f, static_cast<float>(width), static_cast<float>(height)});
}

void Compositor::Invalidate(const IRECT& area) {
    if (!area.Empty()) forcedDirty_.push_back(area);
}

bool Compositor::CollectDirtyAreas(Controls controls, const PixelGrid& grid, std::vector<IRECT>& pixelAreas) {
    pixelAreas.clear();
    const auto add = [&](const IRECT& area) {
        const IRECT box = grid.PixelBox(area);
        if (!box.Empty()) pixelAreas.push_back(box);
    };
    // Controls first: asking a control may invalidate areas (a pill that moves the title).
    for (const auto& control : controls)
        if (!control->IsHidden() && control->IsDirty()) add(control->GetRECT());
    for (const IRECT& area : forcedDirty_)
        add(area);
    // Overlapping areas become one, so no pixel is drawn twice; far-apart ones stay apart.
    for (size_t i = 0; i < pixelAreas.size();) {
        bool merged = false;
        for (size_t j = i + 1; j < pixelAreas.size(); ++j) {
            if (!pixelAreas[i].Intersects(pixelAreas[j])) continue;
            pixelAreas[i] = pixelAreas[i].Union(pixelAreas[j]);
            pixelAreas.erase(pixelAreas.begin() + static_cast<std::ptrdiff_t>(j));
            merged = true;
            break;
        }
        if (!merged)
            ++i;
        else
            i = 0;
    }
    return !pixelAreas.empty();
}

void Compositor::updateBackground(Controls controls, const PixelGrid& grid, const FontTable& fonts) {
    if (background_.width != grid.width || background_.height != grid.height) {
        background_.Resize(grid.width, grid.height);  // black
        backgroundValid_ = false;
    }
    if (backgroundValid_) return;
    // Cleared even without a resize, so pixels of controls now hidden or left out do not survive a
    // rebuild.
    std::fill(background_.pixels.begin(), background_.pixels.end(), 0u);
    inBackground_.assign(controls.size(), false);
    foregroundBoxes_.clear();
    const std::unique_ptr<Canvas> canvas = CreateCanvas(background_, grid.scale, fonts);
    for (size_t i = 0; i < controls.size(); ++i) {
        IControl& control = *controls[i];
        if (control.IsHidden()) continue;
        const IRECT box = grid.PixelBox(control.GetRECT());
        // A control overlapped by an earlier foreground box stays out of the picture and is drawn
        // whole per frame; its box then joins the list, so later overlapping controls stay out too
        // and attachment order is kept.
        const bool behindForeground = std::any_of(foregroundBoxes_.begin(), foregroundBoxes_.end(),
                                                  [&](const IRECT& front) { return front.Intersects(box); });
        if (!behindForeground) {
            inBackground_[i] = true;
            canvas->PushClip(control.GetRECT());
            control.DrawBackground(*canvas);
            canvas->PopClip();
        }
        if (behindForeground || control.DrawsForeground()) foregroundBoxes_.push_back(box);
    }
    backgroundValid_ = true;
}

void Compositor::DrawAreas(PixelBuffer& target, Controls controls, const PixelGrid& grid, const FontTable& fonts,
                           const DrawAbove& drawAbove, const std::vector<IRECT>& pixelAreas) {
    if (!pixelAreas.empty()) {
        updateBackground(controls, grid, fonts);
        // The areas do not overlap, so each can take its background first.
        for (const IRECT& area : pixelAreas) {
            // Every bound is clamped to both buffers, and right is kept at or above left, so the
            // row copy stays in range.
            const int left = std::clamp(static_cast<int>(area.L), 0, std::min(target.width, background_.width));
            const int right = std::clamp(static_cast<int>(area.R), left, std::min(target.width, background_.width));
            const int bottom = std::min({static_cast<int>(area.B), target.height, background_.height});
            for (int y = std::max(0, static_cast<int>(area.T)); y < bottom; ++y)
                std::memcpy(target.Row(y) + left, background_.Row(y) + left,
                            static_cast<size_t>(right - left) * sizeof(uint32_t));
        }
        const std::unique_ptr<Canvas> canvas = CreateCanvas(target, grid.scale, fonts);
        for (const IRECT& area : pixelAreas) {
            canvas->PushPixelClip(area);
            for (size_t i = 0; i < controls.size(); ++i) {
                IControl& control = *controls[i];
                // Controls beyond the size recorded at the last rebuild count as not in the
                // picture and draw their background here.
                const bool inBackground = i < inBackground_.size() && inBackground_[i];
                // A control whose background is in the picture and that draws no foreground has
                // nothing left to draw.
                if (control.IsHidden() || (inBackground && !control.DrawsForeground())) continue;
                if (!grid.PixelBox(control.GetRECT()).Intersects(area)) continue;
                canvas->PushClip(control.GetRECT());
                if (!inBackground) control.DrawBackground(*canvas);
                control.Draw(*canvas);
                canvas->PopClip();
            }
            drawAbove(*canvas, area);
            canvas->PopClip();
        }
    }
    // Flags are cleared even when there were no areas, so controls that covered no pixels are not
    // reported again.
    for (const auto& control : controls)
        control->ClearDirty();
    forcedDirty_.clear();
}

}  // namespace framework
