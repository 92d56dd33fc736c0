#include "framework/MeterSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// 1 kHz sample rate: a 5 ms window is 5 samples, the hold 500 samples (100 windows), attack 1
// window (a jump) and decay 20 windows.
constexpr double kRate = 1000.0;

std::vector<framework::MeterMessage> drain(framework::MeterSender& sender) {
    std::vector<framework::MeterMessage> messages;
    sender.transmit([&](const framework::MeterMessage& m) { messages.push_back(m); });
    return messages;
}

void feedConstant(framework::MeterSender& sender, double level, int frames) {
    std::vector<double> samples(static_cast<size_t>(frames), level);
    const double* channels[1] = {samples.data()};
    sender.feed(channels, frames, 2);
}

}  // namespace

TEST(MeterSender, PostsPeakAndRmsOncePerWindowWhileAudible) {
    framework::MeterSender sender(1, {});
    sender.reset(kRate);
    // Alternating +-0.5: peak 0.5, RMS 0.5.
    std::vector<double> samples(20);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 ? -0.5 : 0.5;
    const double* channels[1] = {samples.data()};
    sender.feed(channels, 20, 3);
    // Windows start at samples 0, 5, 10, 15; the first sees silence and the previous average
    // was 0, so it posts nothing; the second measures the first window but still follows a
    // silent one; from the third on a message per window.
    const auto messages = drain(sender);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].controlTag, 3);
    EXPECT_EQ(messages[0].channelCount, 1);
    EXPECT_FLOAT_EQ(messages[0].levels[0].peak, 0.5f);
    EXPECT_FLOAT_EQ(messages[0].levels[0].average, 0.5f) << "attack of one window jumps";
}

TEST(MeterSender, AverageDecaysOverTwentyWindowsAndPeakHolds) {
    framework::MeterSender sender(1, {});
    sender.reset(kRate);
    feedConstant(sender, 1.0, 10);
    feedConstant(sender, 0.0, 10);
    // Windows measured at samples 10 (ones) and 15 (zeros).
    const auto messages = drain(sender);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_FLOAT_EQ(messages[0].levels[0].average, 1.0f);
    EXPECT_FLOAT_EQ(messages[1].levels[0].peak, 1.0f) << "the peak is held";
    EXPECT_NEAR(messages[1].levels[0].average, 1.0 - 1.0 / 20.0, 1e-6);
}

TEST(MeterSender, SilenceStopsTheMessagesAndAFullQueueDropsNew) {
    framework::MeterSender sender(1, {});
    sender.reset(kRate);
    feedConstant(sender, 0.0, 500);
    EXPECT_TRUE(drain(sender).empty());

    feedConstant(sender, 0.5, 5 * 200);
    EXPECT_EQ(drain(sender).size(), framework::MeterSender::kQueueSize);
}

TEST(MeterSender, ResetClearsTheWindow) {
    framework::MeterSender sender(1, {});
    sender.reset(kRate);
    feedConstant(sender, 1.0, 23);
    drain(sender);
    sender.reset(kRate);
    feedConstant(sender, 0.0, 50);
    EXPECT_TRUE(drain(sender).empty());
}

TEST(MeterSender, HeldPeakGivesWayWhenTheHoldRunsOut) {
    framework::MeterSender sender(1, {});
    sender.reset(kRate);
    feedConstant(sender, 1.0, 10);
    std::vector<float> peaks;
    for (int chunk = 0; chunk < 20; ++chunk) {
        feedConstant(sender, 0.5, 50);
        for (const auto& message : drain(sender))
            peaks.push_back(message.levels[0].peak);
    }
    ASSERT_GT(peaks.size(), 150u);
    EXPECT_EQ(peaks[50], 1.0f);
    EXPECT_EQ(peaks.back(), 0.5f);
    // 500 ms of hold at 5 ms per window: the 1.0 lasts about a hundred windows.
    const auto held = std::count(peaks.begin(), peaks.end(), 1.0f);
    EXPECT_GE(held, 99);
    EXPECT_LE(held, 102);
}

// The window's measurement builds up as the samples arrive, so the way a host cuts its blocks must
// not show: a 7-sample window (a whole four plus a rest) fed in blocks of several sizes posts the
// same messages, the mix of two channels measures as their mean fed on its own, and silent blocks
// handed over as silence measure as their zeros.
TEST(MeterSender, MessagesDoNotDependOnTheBlockSizesAndTheMixIsTheMeanTimesTheGain) {
    constexpr double kSevenSampleRate = 1400.0;
    constexpr int kFrames = 200;
    constexpr double kGain = 1.5;
    std::vector<double> left(kFrames), right(kFrames), mean(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const bool gap = i >= 60 && i < 140;
        left[static_cast<size_t>(i)] = gap ? 0.0 : 0.3 * std::sin(0.37 * i);
        right[static_cast<size_t>(i)] = gap ? 0.0 : 0.2 * std::cos(0.11 * i) - 0.05;
        mean[static_cast<size_t>(i)] = kGain * (left[static_cast<size_t>(i)] + right[static_cast<size_t>(i)]) / 2.0;
    }
    enum class Feed { Mean, Mix, MixOrSilence };
    const auto messagesOf = [&](int blockSize, Feed how) {
        framework::MeterSender sender(1, {});
        sender.reset(kSevenSampleRate);
        for (int start = 0; start < kFrames; start += blockSize) {
            const int frames = std::min(blockSize, kFrames - start);
            const double* pair[2] = {left.data() + start, right.data() + start};
            const double* one[1] = {mean.data() + start};
            const bool silent =
                std::all_of(mean.begin() + start, mean.begin() + start + frames, [](double x) { return x == 0.0; });
            if (how == Feed::MixOrSilence && silent)
                sender.feedSilence(frames, 1);
            else if (how == Feed::Mean)
                sender.feed(one, frames, 1);
            else
                sender.feedMix(pair, 2, frames, 1, kGain);
        }
        std::vector<std::pair<float, float>> levels;
        for (const auto& message : drain(sender))
            levels.emplace_back(message.levels[0].peak, message.levels[0].average);
        return levels;
    };
    const auto expected = messagesOf(kFrames, Feed::Mean);
    ASSERT_GT(expected.size(), 20u);
    for (const int blockSize : {1, 3, 4, 7, 13, kFrames})
        for (const Feed how : {Feed::Mean, Feed::Mix, Feed::MixOrSilence})
            EXPECT_EQ(messagesOf(blockSize, how), expected)
                << "blocks of " << blockSize << ", way " << static_cast<int>(how);
}
