#include "editor/GainReductionMeterControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace editor {

using framework::Canvas;
using framework::IRECT;

namespace {

constexpr std::array<int, 5> kTicksDb{0, 3, 6, 10, 20};
constexpr const char* kMinusSign = "\u2212";

}  // namespace

GainReductionMeterControl::GainReductionMeterControl(const IRECT& bounds, const IRECT& bar,
                                                     const framework::IText& captionStyle,
                                                     const framework::IText& readOutStyle,
                                                     const framework::IText& tickStyle)
    : IControl(bounds), bar_(bar), captionStyle_(captionStyle), readOutStyle_(readOutStyle), tickStyle_(tickStyle) {
    SetIgnoreMouse(true);
}

void GainReductionMeterControl::update(float reductionDb, Clock::time_point now) {
    const float elapsed = std::chrono::duration<float>(now - lastUpdate_).count();
    lastUpdate_ = now;
    // A long pause (or a clock step) counts as at most one second.
    const float dt = std::clamp(elapsed, 0.f, 1.f);
    const float decayed = std::max(reduction_ - kFallDbPerSecond * dt, 0.f);
    const float incoming = std::isfinite(reductionDb) ? reductionDb : 0.f;
    const float shown = std::max(decayed, incoming);

    holdSeconds_ += dt;
    float peak = heldPeak_;
    if (shown >= heldPeak_) {
        holdSeconds_ = 0.f;
        peak = shown;
    } else if (holdSeconds_ > kHoldSeconds) {
        peak = shown;
    }

    // Redraw only for movements that show.
    if (std::fabs(shown - reduction_) > 0.01f || std::fabs(peak - heldPeak_) > 0.01f) {
        reduction_ = shown;
        heldPeak_ = peak;
        SetDirty(false);
    }
}

std::string GainReductionMeterControl::readOutText() const {
    if (heldPeak_ < 0.05f) return "0.0 dB";
    char text[32];
    std::snprintf(text, sizeof text, "%s%.1f dB", kMinusSign, static_cast<double>(heldPeak_));
    return text;
}

void GainReductionMeterControl::DrawBackground(Canvas& g) {
    g.FillRect(background_, bar_);
    g.DrawText(captionStyle_.WithAlign(framework::EAlign::Near), "GAIN REDUCTION",
               IRECT(bar_.L + 10.f, bar_.T - 19.f, bar_.R + 10.f, bar_.T - 5.f));
    const float width = bar_.W();
    for (const int db : kTicksDb) {
        const float x = bar_.R - width * static_cast<float>(db) / kFullScaleDb;
        const std::string label = db == 0 ? "0" : kMinusSign + std::to_string(db);
        g.DrawText(tickStyle_, label, IRECT(x - 12.f, bar_.B + 4.f, x + 12.f, bar_.B + 15.f));
    }
}

void GainReductionMeterControl::Draw(Canvas& g) {
    const float width = bar_.W();
    const float filled = std::clamp(reduction_ / kFullScaleDb, 0.f, 1.f);
    if (filled > 0.f) g.FillRect(fill_, IRECT(bar_.R - width * filled, bar_.T, bar_.R, bar_.B));
    const float held = std::clamp(heldPeak_ / kFullScaleDb, 0.f, 1.f);
    if (held > filled + 0.002f) {
        const float x = bar_.R - width * held;
        g.FillRect(fill_, IRECT(x - 1.f, bar_.T, x + 1.f, bar_.B));
    }
    g.DrawText(readOutStyle_.WithAlign(framework::EAlign::Far), readOutText(),
               IRECT(bar_.L, bar_.T - 19.f, bar_.R, bar_.T - 5.f));
}

}  // namespace editor
