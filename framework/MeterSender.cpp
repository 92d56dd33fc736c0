#include "framework/MeterSender.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    running_.fill({});
    heldPeak_.fill(0.0);
    holdLeft_.fill(0);
    average_.fill(0.0);
}

void MeterSender::feed(const double* const* channels, int frames, int controlTag) {
    measure(frames, controlTag, [channels](int c, int i) { return channels[c][i]; });
}

void MeterSender::feedMix(const double* const* channels, int count, int frames, int controlTag, double gain) {
    if (count < 1) return;
    // Stereo, the usual case, without the loop over channels.
    if (count == 2) {
        measure(frames, controlTag,
                [channels, gain](int, int i) { return gain * (channels[0][i] + channels[1][i]) / 2.0; });
        return;
    }
    const double scale = static_cast<double>(count);
    measure(frames, controlTag, [channels, count, gain, scale](int, int i) {
        double sum = channels[0][i];
        for (int c = 1; c < count; ++c)
            sum += channels[c][i];
        return gain * sum / scale;
    });
}

void MeterSender::feedSilence(int frames, int controlTag) {
    // Zeros raise no peak and add nothing to the sums: only the windows move on.
    walkWindows(frames, controlTag, [](int, int) {});
}

template <class Run>
void MeterSender::walkWindows(int frames, int controlTag, Run&& run) {
    if (windowLength_ < 1) return;
    // A run at a time: up to the end of the block or of the window, whichever comes first.
    for (int i = 0; i < frames;) {
        if (position_ == 0) endOfWindow(controlTag);
        const int end = i + std::min(frames - i, windowLength_ - position_);
        run(i, end);
        position_ += end - i;
        i = end;
        if (position_ == windowLength_) position_ = 0;
    }
}

template <class SampleAt>
void MeterSender::measure(int frames, int controlTag, SampleAt&& sampleAt) {
    const int wholeFours = windowLength_ - windowLength_ % 4;
    walkWindows(frames, controlTag, [&](int i, int end) {
        for (int c = 0; c < channels_; ++c) {
            // A local copy, which the samples cannot alias, stays in registers.
            Running running = running_[static_cast<size_t>(c)];
            const auto add = [&running](int lane, double sample) {
                const auto at = static_cast<size_t>(lane);
                running.peaks[at] = std::max(running.peaks[at], std::fabs(sample));
                running.sums[at] += sample * sample;
            };
            int k = i;
            int p = position_;
            // One at a time up to a whole four, then whole fours, then the rest.
            for (; k < end && p % 4 != 0 && p < wholeFours; ++k, ++p)
                add(p % 4, sampleAt(c, k));
            for (; k + 4 <= end && p + 4 <= wholeFours; k += 4, p += 4)
                for (int lane = 0; lane < 4; ++lane)
                    add(lane, sampleAt(c, k + lane));
            for (; k < end; ++k, ++p)
                add(p < wholeFours ? p % 4 : 0, sampleAt(c, k));
            running_[static_cast<size_t>(c)] = running;
        }
    });
}

void MeterSender::endOfWindow(int controlTag) {
    MeterMessage message;
    message.controlTag = controlTag;
    message.channelCount = channels_;
    bool audible = false;
    for (int c = 0; c < channels_; ++c) {
        const Running running = std::exchange(running_[static_cast<size_t>(c)], Running{});
        const auto& peaks = running.peaks;
        const auto& sums = running.sums;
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
