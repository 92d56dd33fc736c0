#include "framework/MeterSender.h"

#include <algorithm>
#include <cmath>

namespace framework {

MeterSender::MeterSender(int channels, MeterSettings settings)
    : channels_(std::clamp(channels, 1, kMaxMeterChannels)),
      settings_(settings),
      minimumLevel_(std::pow(10.0, settings.minimumDb / 20.0)) {}

void MeterSender::reset(double sampleRate) {
    windowLength_ = std::max(1, static_cast<int>(settings_.windowMs * sampleRate / 1000.0));
    holdLength_ = static_cast<int>(settings_.peakHoldMs * sampleRate / 1000.0);
    attackWindows_ = settings_.attackMs * sampleRate / (1000.0 * windowLength_);
    decayWindows_ = settings_.decayMs * sampleRate / (1000.0 * windowLength_);
    position_ = 0;
    for (auto& buffer : window_)
        buffer.assign(static_cast<size_t>(windowLength_), 0.0);
    heldPeak_.fill(0.0);
    holdLeft_.fill(0);
    average_.fill(0.0);
}

void MeterSender::feed(const double* const* channels, int frames, int controlTag) {
    if (windowLength_ < 1)
        return;
    for (int i = 0; i < frames; ++i) {
        if (position_ == 0)
            endOfWindow(controlTag);
        for (int c = 0; c < channels_; ++c)
            window_[static_cast<size_t>(c)][static_cast<size_t>(position_)] = channels[c][i];
        position_ = (position_ + 1) % windowLength_;
    }
}

void MeterSender::endOfWindow(int controlTag) {
    MeterMessage message;
    message.controlTag = controlTag;
    message.channelCount = channels_;
    bool audible = false;
    for (int c = 0; c < channels_; ++c) {
        const auto& buffer = window_[static_cast<size_t>(c)];
        double peak = 0.0;
        double sumOfSquares = 0.0;
        for (double sample : buffer) {
            peak = std::max(peak, std::fabs(sample));
            sumOfSquares += sample * sample;
        }
        const double average = std::sqrt(sumOfSquares / windowLength_);

        if (peak > heldPeak_[c] || holdLeft_[c] <= 0) {
            heldPeak_[c] = peak;
            holdLeft_[c] = holdLength_;
        } else {
            holdLeft_[c] -= windowLength_;
        }

        const double previous = average_[c];
        audible = audible || previous > minimumLevel_;
        const double windows = average > previous ? attackWindows_ : decayWindows_;
        double smoothed = windows <= 1.0 ? average : previous + (average - previous) / windows;
        if (std::fpclassify(smoothed) == FP_SUBNORMAL)
            smoothed = 0.0;
        average_[c] = smoothed;

        message.levels[static_cast<size_t>(c)] = {static_cast<float>(heldPeak_[c]), static_cast<float>(smoothed)};
    }
    if (audible)
        queue_.push(message);
}

} // namespace framework
