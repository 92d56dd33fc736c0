#pragma once

#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/ISVG.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace framework {

struct LoadedFont;

// The fonts a canvas draws text with, by the names the layout loaded them under.
using FontTable = std::map<std::string, const LoadedFont*>;

// The pixels the editor is drawn into: the window's back buffer and the compositor's cached
// background. Each pixel is 32-bit xRGB in the machine's byte order (blue in the lowest byte,
// the top byte unused), which both X11 and Win32 take as they are. [UI thread]
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    void Resize(int newWidth, int newHeight) {
        width = std::max(0, newWidth);
        height = std::max(0, newHeight);
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
    }
    uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

// Where controls draw: vector primitives, text and SVG documents in base pixels (the canvas
// multiplies them by its scale), with nested clipping. This is the whole of what the editor asks
// of a drawing library; CairoCanvas.cpp implements it with Cairo, and another library needs
// only these operations and the two entry points below. Angles are in degrees, 0 up,
// clockwise. [UI thread]
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void FillRect(const IColor& color, const IRECT& r) = 0;
    virtual void DrawRect(const IColor& color, const IRECT& r, float thickness) = 0;
    virtual void FillRoundRect(const IColor& color, const IRECT& r, float cornerRadius) = 0;
    virtual void DrawRoundRect(const IColor& color, const IRECT& r, float cornerRadius, float thickness) = 0;
    virtual void FillEllipse(const IColor& color, const IRECT& r) = 0;
    virtual void DrawEllipse(const IColor& color, const IRECT& r, float thickness) = 0;
    virtual void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3) = 0;
    virtual void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, float thickness) = 0;
    // An arc of radius r around (cx, cy) from angle a1 to a2 (a1 <= a2).
    virtual void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, float thickness) = 0;
    // Text in one line, aligned inside r by the style's alignment; invalid UTF-8 is repaired.
    virtual void DrawText(const IText& text, const std::string& str, const IRECT& r) = 0;
    // The advance width of str in base pixels.
    virtual float MeasureText(const IText& text, const std::string& str) = 0;
    // svg scaled to fill r.
    virtual void DrawSVG(const ISVG& svg, const IRECT& r) = 0;

    // Drawing is limited to r (base pixels) until the matching PopClip; clips nest.
    virtual void PushClip(const IRECT& r) = 0;
    // The same for whole physical pixels, which the compositor's areas are.
    virtual void PushPixelClip(const IRECT& pixels) = 0;
    virtual void PopClip() = 0;

    // --- Shapes made of the primitives above --------------------------------------------------
    void DrawRect(const IColor& color, const IRECT& r) { DrawRect(color, r, 1.f); }
    void DrawRoundRect(const IColor& color, const IRECT& r, float cornerRadius) {
        DrawRoundRect(color, r, cornerRadius, 1.f);
    }
    void DrawEllipse(const IColor& color, const IRECT& r) { DrawEllipse(color, r, 1.f); }
    void DrawLine(const IColor& color, float x1, float y1, float x2, float y2) { DrawLine(color, x1, y1, x2, y2, 1.f); }
    void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2) {
        DrawArc(color, cx, cy, r, a1, a2, 1.f);
    }
    void FillCircle(const IColor& color, float cx, float cy, float radius);
    void DrawCircle(const IColor& color, float cx, float cy, float radius, float thickness = 1.f);
    // A line along the ray at angle from radius rMin to radius rMax.
    void DrawRadialLine(const IColor& color, float cx, float cy, float angle, float rMin, float rMax,
                        float thickness = 1.f);
    // str as it fits into width (base pixels): itself, or as many of its first characters as fit
    // followed by "…" (only "…" when none fits).
    std::string FitWithEllipsis(const IText& text, const std::string& str, float width);
};

// ---- The drawing library's entry points (one implementation per library) --------------------

// A canvas drawing into target at scale physical pixels per base pixel, with fonts; target
// must outlive it. [UI thread]
std::unique_ptr<Canvas> CreateCanvas(PixelBuffer& target, float scale, const FontTable& fonts);
// A canvas that only measures text (drawing on it draws nothing anyone sees). [UI thread]
std::unique_ptr<Canvas> CreateMeasuringCanvas(const FontTable& fonts);

}  // namespace framework
