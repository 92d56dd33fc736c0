/*
 * Shows one channel of the plug-in's meter messages on a vertical track. OnMsgFromDelegate reads
 * channel 0's peak and average, turns each from linear amplitude into a position over the
 * lowDb_..highDb_ range, and asks for a redraw. The average becomes the control's value, clamped
 * to 0..1; the peak goes unclamped into peak_. placeTrack runs at construction and on each resize,
 * and places the track and read-out rectangles that DrawBackground (track and dB scale) and Draw
 * (bar, peak mark, read-out) read.
 */
#include "editor/LevelMeterControl.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace editor {

using framework::Canvas;
using framework::IRECT;

namespace {

// A meter message: control tag, channel count and first channel index as 32-bit integers, then
// per channel the peak and the average level as 32-bit floats.
constexpr int kHeaderBytes = 3 * 4;
// Two floats per channel: the shortest message that holds channel 0 is 12 + 8 = 20 bytes.
constexpr int kChannelBytes = 2 * 4;

// memcpy copies the bytes in host order, so the buffer needs no particular alignment.
int32_t readInt(const unsigned char* bytes, int offset) {
    int32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

float readFloat(const unsigned char* bytes, int offset) {
    float value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Tick positions of the scale; in the default -60..0 dB range, -48 sits 12/60 = 0.2 of the track
// above its bottom.
constexpr std::array<int, 5> kScaleDb{0, -12, -24, -36, -48};

}  // namespace

LevelMeterControl::LevelMeterControl(const IRECT& bounds, framework::IColor accent, float readOutHeight,
                                     float trackWidth, const framework::IText& readOutStyle,
                                     const framework::IText& scaleStyle, ScaleSide scaleSide, float lowDb, float highDb)
    : IControl(bounds), lowDb_(lowDb), highDb_(highDb), bar_(accent.WithAlpha(255)), readOutHeight_(readOutHeight),
      trackWidth_(trackWidth), readOutStyle_(readOutStyle), scaleStyle_(scaleStyle), scaleSide_(scaleSide) {
    SetIgnoreMouse(true);
    placeTrack();
}

void LevelMeterControl::OnResize() { placeTrack(); }

void LevelMeterControl::placeTrack() {
    // The target rectangle is the base and the widened rectangle goes to SetRECT, so calling this
    // again does not grow the area. 20 px on the scale side are kept for ticks and labels.
    IRECT area = GetTargetRECT();
    if (scaleSide_ == ScaleSide::Left)
        area.L += 20.f;
    else
        area.R -= 20.f;
    const float cx = area.MW();
    track_ = IRECT(cx - 0.5f * trackWidth_, area.T + readOutHeight_, cx + 0.5f * trackWidth_, area.B);
    // The read-out is wider than the meter's own rectangle: the drawing rectangle covers it.
    readOut_ = IRECT(cx - 40.f, area.T, cx + 40.f, area.T + 16.f);
    SetRECT(GetTargetRECT().Union(readOut_));
}

// Converts linear amplitude to an unclamped 0..1 position. With -60..0 dB, 0.5 gives 20·log10(0.5)
// ≈ -6.02 dB and (-6.02 + 60) / 60 ≈ 0.90; an input of 0 gives minus infinity.
float LevelMeterControl::normalized(float linear) const {
    return (20.f * std::log10(std::fabs(linear)) + std::fabs(lowDb_)) / std::fabs(highDb_ - lowDb_);
}

void LevelMeterControl::OnMsgFromDelegate(int msgTag, int dataSize, const void* data) {
    if (msgTag != kMeterMessageTag) return;
    float peak = 0.f;
    float average = 0.f;
    // A message too short to hold one channel reads as silence.
    if (data && dataSize >= kHeaderBytes + kChannelBytes) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        const int32_t channelCount = readInt(bytes, 4);
        const int32_t firstChannel = readInt(bytes, 8);
        // This meter has one channel, index 0; other channels of the message are not ours.
        if (firstChannel != 0 || channelCount < 1) return;
        peak = readFloat(bytes, kHeaderBytes);
        average = readFloat(bytes, kHeaderBytes + 4);
    }
    const float newPeak = normalized(peak);
    const float bar = normalized(average);
    // An average of 0 gives minus infinity, which the clamp turns into 0; a NaN level also shows
    // as 0.
    const double newValue = std::isnan(bar) ? 0.0 : static_cast<double>(std::clamp(bar, 0.f, 1.f));
    // Silence, or a steady level, redraws nothing.
    if (newPeak == peak_ && newValue == GetValue()) return;
    peak_ = newPeak;
    SetValue(newValue);
    SetDirty(false);
}

float LevelMeterControl::peakDb() const {
    // A silent (minus infinity) or NaN peak reads as the bottom of the range. With -60..0 dB,
    // peak_ 0.9 gives -60 + 60·0.9 = -6 dB.
    if (!std::isfinite(peak_)) return lowDb_;
    return lowDb_ + (highDb_ - lowDb_) * std::clamp(peak_, 0.f, 1.f);
}

std::string LevelMeterControl::readOutText() const {
    const float peak = peakDb();
    // Anything within half a dB of the bottom counts as silence: -59.6 dB reads "-inf", while
    // -59.4 dB reads "-59.4 dB".
    if (peak <= lowDb_ + 0.5f) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", static_cast<double>(peak));
    return text;
}

void LevelMeterControl::DrawBackground(Canvas& g) {
    g.FillRect(trackColour_, track_);
    const float trackHeight = track_.H();
    const bool left = scaleSide_ == ScaleSide::Left;
    const framework::IText labelStyle = scaleStyle_.WithAlign(left ? framework::EAlign::Far : framework::EAlign::Near);
    for (const int db : kScaleDb) {
        // With -60..0 dB, the -12 tick sits (-12 + 60) / 60 = 0.8 of the track height above its
        // bottom. The divisor is at least 1.
        const float y = track_.B - ((static_cast<float>(db) - lowDb_) / std::max(1.f, highDb_ - lowDb_)) * trackHeight;
        const float tickLeft = left ? track_.L - 5.f : track_.R + 1.f;
        g.DrawLine(scaleColour_, tickLeft, y, tickLeft + 4.f, y, 1.f);
        // On the right the labels' minus signs follow the ticks: a wider gap keeps "-12" from
        // reading as "--12".
        const IRECT labelRect = left ? IRECT(track_.L - 22.f, y - 6.f, track_.L - 6.f, y + 6.f)
                                     : IRECT(track_.R + 8.f, y - 6.f, track_.R + 24.f, y + 6.f);
        g.DrawText(labelStyle, std::to_string(db), labelRect);
    }
}

void LevelMeterControl::Draw(Canvas& g) {
    const float trackHeight = track_.H();
    const float bar = static_cast<float>(GetValue());
    if (bar > 0.f) g.FillRect(bar_, IRECT(track_.L, track_.B - trackHeight * bar, track_.R, track_.B));

    // The meter is over once the held peak reaches 0 dB. With the default top of 0 dB, that means
    // a peak at or above the top of the track, which then paints both the mark and the read-out in
    // overColour_.
    const bool over = peakDb() >= 0.f;
    const float peak = std::isfinite(peak_) ? std::clamp(peak_, 0.f, 1.f) : 0.f;
    if (peak >= 0.0001f) {
        const float y = track_.B - trackHeight * peak;
        // The mark is 12% of the track width thick, never under 1 px: a 10 px track gives 1.2 px.
        const float halfThickness = 0.5f * std::max(1.f, 0.12f * trackWidth_);
        g.FillRect(over ? overColour_ : peakColour_, IRECT(track_.L, y - halfThickness, track_.R, y + halfThickness));
    }

    const framework::IText readOut = over ? readOutStyle_.WithColor(overColour_) : readOutStyle_;
    g.DrawText(readOut, readOutText(), readOut_);
}

}  // namespace editor
