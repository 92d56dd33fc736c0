#include "framework/MeterSender.h"

#include <algorithm>
#include <cmath>

namespace framework {

MeterSender::MeterSender(int channels, MeterSettings settings)
    : channels_(std::clamp(channels, 1, kMaxMeterChannels)), settings_(settings),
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
    if (windowLength_ < 1) return;
    // Copied a run at a time: up to the end of the block or of the window, whichever comes first.
    for (int i = 0; i < frames;) {
        if (position_ == 0) endOfWindow(controlTag);
        const int run = std::min(frames - i, windowLength_ - position_);
        for (int c = 0; c < channels_; ++c)
            std::copy_n(channels[c] + i, run, window_[static_cast<size_t>(c)].begin() + position_);
        i += run;
        position_ += run;
        if (position_ == windowLength_) position_ = 0;
    }
}

void MeterSender::endOfWindow(int controlTag) {
    MeterMessage message;
    message.controlTag = controlTag;
    message.channelCount = channels_;
    bool audible = false;
    for (int c = 0; c < channels_; ++c) {
        const auto& buffer = window_[static_cast<size_t>(c)];
        // Four running sums and peaks, so that the loop is not one long chain of dependent additions.
        std::array<double, 4> peaks{};
        std::array<double, 4> sums{};
        const size_t length = buffer.size();
        size_t i = 0;
        for (; i + 4 <= length; i += 4)
            for (size_t lane = 0; lane < 4; ++lane) {
                const double sample = buffer[i + lane];
                peaks[lane] = std::max(peaks[lane], std::fabs(sample));
                sums[lane] += sample * sample;
            }
        for (; i < length; ++i) {
            peaks[0] = std::max(peaks[0], std::fabs(buffer[i]));
            sums[0] += buffer[i] * buffer[i];
        }
        const double peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
        const double sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);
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
        if (std::fpclassify(smoothed) == FP_SUBNORMAL) smoothed = 0.0;
        average_[c] = smoothed;

        message.levels[static_cast<size_t>(c)] = {static_cast<float>(heldPeak_[c]), static_cast<float>(smoothed)};
    }
    if (audible) queue_.push(message);
}

}  // namespace framework
