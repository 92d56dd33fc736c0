#pragma once

#include "framework/graphics/IControl.h"

namespace editor {

// A vertical level meter for one channel: the average level as a bar in the accent colour, the
// held peak as a thin mark and as a read-out above the track, and a dB scale beside it. Fed by
// the plug-in's meter messages (message tag 0).
class LevelMeterControl : public framework::IControl {
public:
    enum class ScaleSide { Left = 1, Right = 2 };
    static constexpr int kMeterMessageTag = 0;

    LevelMeterControl(const framework::IRECT& bounds, framework::IColor accent, float readOutHeight, float trackWidth,
                      const framework::IText& readOutStyle, const framework::IText& scaleStyle, ScaleSide scaleSide,
                      float lowDb = -60.f, float highDb = 0.f);

    void Draw(framework::Canvas& g) override;
    void DrawBackground(framework::Canvas& g) override;
    void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
    void OnResize() override;

    const framework::IRECT& trackRect() const { return track_; }
    // The held peak in dB, limited to the meter's range.
    float peakDb() const;
    // The text above the track: "-inf" near the bottom of the range, else "%.1f dB".
    std::string readOutText() const;

private:
    void placeTrack();
    float normalized(float linear) const;

    float lowDb_;
    float highDb_;
    float peak_ = 0.f;  // normalised to the range, not limited: silence is minus infinity
    framework::IColor bar_;
    framework::IColor peakColour_{209, 250, 250, 250};
    framework::IColor overColour_{255, 235, 64, 52};
    framework::IColor trackColour_{18, 250, 250, 250};
    framework::IColor scaleColour_{33, 250, 250, 250};
    float readOutHeight_;
    float trackWidth_;
    framework::IText readOutStyle_;
    framework::IText scaleStyle_;
    ScaleSide scaleSide_;
    framework::IRECT track_;
    framework::IRECT readOut_;
};

}  // namespace editor
