#pragma once

#include "framework/graphics/IControl.h"

#include <chrono>
#include <string>

namespace editor {

// A horizontal gain-reduction meter: a bar growing from the right edge (20 dB fills it), a held
// peak shown as a mark and as a read-out, and a tick scale below. The idle tick feeds it with the
// largest reduction since the previous tick; the bar falls at 30 dB/s and the peak holds 1.5 s.
class GainReductionMeterControl : public framework::IControl {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr float kFullScaleDb = 20.f;
    static constexpr float kFallDbPerSecond = 30.f;
    static constexpr float kHoldSeconds = 1.5f;

    GainReductionMeterControl(const framework::IRECT& bounds, const framework::IRECT& bar,
                              const framework::IText& captionStyle, const framework::IText& readOutStyle,
                              const framework::IText& tickStyle);

    void Draw(framework::Canvas& g) override;
    void DrawBackground(framework::Canvas& g) override;

    // [UI thread] A new reduction (dB, positive) at the time now.
    void update(float reductionDb, Clock::time_point now);

    float reductionDb() const { return reduction_; }
    float heldPeakDb() const { return heldPeak_; }
    std::string readOutText() const;

private:
    framework::IRECT bar_;
    framework::IText captionStyle_;
    framework::IText readOutStyle_;
    framework::IText tickStyle_;
    framework::IColor background_{255, 31, 31, 31};
    framework::IColor fill_{235, 250, 250, 250};
    float reduction_ = 0.f;
    float heldPeak_ = 0.f;
    float holdSeconds_ = 0.f;
    Clock::time_point lastUpdate_ = Clock::now();
};

}  // namespace editor
