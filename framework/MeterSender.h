#pragma once

#include "framework/SpscQueue.h"

#include <array>

namespace framework {

inline constexpr int kMaxMeterChannels = 2;

// One meter update: for each channel the held peak and the smoothed average, linear.
struct MeterMessage {
    struct Level {
        float peak = 0.0f;
        float average = 0.0f;
    };
    int controlTag = -1;
    int channelCount = 0;
    int channelOffset = 0;
    std::array<Level, kMaxMeterChannels> levels{};
};

struct MeterSettings {
    double minimumDb = -90.0;  // no message while the average stays at or below this level
    double windowMs = 5.0;     // one message per window at most
    double attackMs = 1.0;     // smoothing of a rising average
    double decayMs = 100.0;    // smoothing of a falling average
    double peakHoldMs = 500.0;
};

// Peak/average level meter fed on the audio thread. It measures each window's peak and
// root-mean-square average as the samples arrive and once per window posts them to a lock-free
// queue of 64 messages, which the user-interface thread drains. A full queue drops the new message.
class MeterSender {
public:
    static constexpr size_t kQueueSize = 64;

    MeterSender(int channels, MeterSettings settings);

    // [audio thread] Recomputes the window, hold and smoothing lengths and clears the window.
    void reset(double sampleRate);
    // [audio thread] channels[c][i] for the sender's channel count; never allocates or blocks.
    void feed(const double* const* channels, int frames, int controlTag);
    // [audio thread] For a one-channel sender: the mean of `count` channels, times `gain`.
    void feedMix(const double* const* channels, int count, int frames, int controlTag, double gain);
    // [audio thread] `frames` of digital silence, as feed would measure them, without reading them.
    void feedSilence(int frames, int controlTag);

    // [UI thread] Hands every queued message to sink, oldest first.
    template <class Sink>
    void transmit(Sink&& sink) {
        MeterMessage message;
        while (queue_.pop(message))
            sink(message);
    }

private:
    // The current window's measurement so far: four peaks and sums of squares, window position p
    // in lane p % 4 (the positions after the last whole four in lane 0), so that the additions do
    // not wait on one another.
    struct Running {
        std::array<double, 4> peaks{};
        std::array<double, 4> sums{};
    };

    // Calls run(first, end) for each run of the block's frames that lies in one window, ending
    // each window as it fills.
    template <class Run>
    void walkWindows(int frames, int controlTag, Run&& run);
    template <class SampleAt>
    void measure(int frames, int controlTag, SampleAt&& sampleAt);
    void endOfWindow(int controlTag);

    int channels_;
    MeterSettings settings_;
    double minimumLevel_;
    int windowLength_ = 0;
    int holdLength_ = 0;
    double attackWindows_ = 1.0;
    double decayWindows_ = 1.0;
    int position_ = 0;
    std::array<Running, kMaxMeterChannels> running_{};
    std::array<double, kMaxMeterChannels> heldPeak_{};
    std::array<int, kMaxMeterChannels> holdLeft_{};
    std::array<double, kMaxMeterChannels> average_{};
    SpscQueue<MeterMessage, kQueueSize> queue_;
};

}  // namespace framework
