#pragma once

#include "framework/graphics/Canvas.h"
#include "framework/graphics/IGraphicsStructs.h"

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace framework {

class IControl;

// The window's physical pixels: base pixels times scale, width x height of them.
struct PixelGrid {
    float scale = 1.f;
    int width = 0;
    int height = 0;

    // The whole physical pixels that r (base pixels) touches, within the window.
    IRECT PixelBox(const IRECT& r) const;
};

// What to redraw, and drawing it: the areas that dirty controls and invalidations cover, each
// started from a cached picture of the controls' background parts, then the controls in front
// of it and whatever lies above them. Knows no drawing library: it draws on a Canvas and keeps
// its picture in a PixelBuffer. [UI thread]
class Compositor {
public:
    using Controls = std::span<const std::unique_ptr<IControl>>;
    // Draws what lies above the controls (the open overlay) where it meets pixelArea.
    using DrawAbove = std::function<void(Canvas& canvas, const IRECT& pixelArea)>;

    // Redraws area (base pixels) on the next frame whatever the controls there say.
    void Invalidate(const IRECT& area);
    // The background picture is rebuilt before the next drawing.
    void InvalidateBackground() { backgroundValid_ = false; }

    // The areas that need redrawing, in whole physical pixels: one per dirty control or
    // invalidated area, overlapping ones merged. False when there are none.
    bool CollectDirtyAreas(Controls controls, const PixelGrid& grid, std::vector<IRECT>& pixelAreas);
    // Draws the areas into target, whose top left is the window's: each starts from the
    // background picture, then the controls that reach into it are drawn, each clipped to its
    // drawing rectangle, then drawAbove. Clears the dirty state of every control.
    void DrawAreas(PixelBuffer& target, Controls controls, const PixelGrid& grid, const FontTable& fonts,
                   const DrawAbove& drawAbove, const std::vector<IRECT>& pixelAreas);

private:
    // Rebuilds the background picture when it is out of date or the window's size changed, and
    // decides which controls' background parts it holds: those that no control drawn in front
    // of the background and attached before them overlaps, so that the drawing order is kept.
    void updateBackground(Controls controls, const PixelGrid& grid, const FontTable& fonts);

    std::vector<IRECT> forcedDirty_;  // base pixels
    PixelBuffer background_;
    bool backgroundValid_ = false;
    // Per control in attachment order: its background part is in the picture.
    std::vector<bool> inBackground_;
    std::vector<IRECT> foregroundBoxes_;  // scratch of updateBackground
};

}  // namespace framework
