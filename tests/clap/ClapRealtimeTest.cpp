// The CLAP module's audio-thread calls allocate nothing and take no lock: process in both sample
// sizes with values, modulation and the host's bypass, params.flush while active, tail and reset.
#include "tests/support/RealtimeWatch.h"
#include "tools/host/ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using claphost::Event;
// This is both the block length and the block size passed to activate.
constexpr uint32_t kBlock = 512;

// Runs the same events through either sample size; the buffers and the key are built from the
// Sample type.
template <class Sample>
void runBlocks(claphost::Plugin& plugin) {
    std::vector<Sample> left(kBlock);
    std::vector<Sample> right(kBlock);
    Sample* channels[2] = {left.data(), right.data()};
    std::vector<Sample> keyed(kBlock);
    // Both key channels point to one buffer, so the key input is mono in content.
    const Sample* key[2] = {keyed.data(), keyed.data()};
    // Five blocks, cycled: values set at offset 0 and in mid-block at offset 100, modulation, then
    // the host bypass (id 65536) switched on and off, and an empty block.
    const std::vector<std::vector<Event>> blocks = {
        {{Event::Kind::Value, 0, 1, 24.0}, {Event::Kind::Value, 100, 12, 1.0}, {Event::Kind::Value, 0, 22, 1.0}},
        {{Event::Kind::Modulation, 0, 0, 6.0}, {Event::Kind::Modulation, 10, 20, -40.0}},
        {{Event::Kind::Value, 0, 65536, 1.0}},
        {{Event::Kind::Value, 0, 65536, 0.0}, {Event::Kind::Modulation, 0, 0, 0.0}, {Event::Kind::Value, 0, 22, 0.0}},
        {},
    };
    const auto* params = plugin.extension<clap::clap_plugin_params_t>(clap::CLAP_EXT_PARAMS);
    const auto* tail = plugin.extension<clap::clap_plugin_tail_t>(clap::CLAP_EXT_TAIL);
    // 20 rounds of the 5 blocks make 100 watched blocks.
    for (int round = 0; round < 20; ++round)
        for (const std::vector<Event>& events : blocks) {
            for (uint32_t i = 0; i < kBlock; ++i) {
                left[i] = static_cast<Sample>(0.9 * std::sin(0.03 * (round * kBlock + i)));
                right[i] = -left[i];
                keyed[i] = static_cast<Sample>(0.9 * std::sin(0.005 * (round * kBlock + i)));
            }
            // The watch spans process, the parameter flush and the tail query, so all three must
            // avoid allocating and locking.
            testsupport::RealtimeWatch watch;
            // The key input is passed only in even rounds, so the plug-in also switches between
            // keyed and unkeyed blocks.
            const int32_t status = plugin.process(channels, kBlock, events, round % 2 == 0 ? key : nullptr);
            params->flush(&plugin.plugin(), nullptr, nullptr);
            const uint32_t tailSamples = tail->get(&plugin.plugin());
            watch.stop();
            EXPECT_EQ(status, clap::CLAP_PROCESS_CONTINUE);
            // A positive tail is expected after every block, whatever the events were.
            EXPECT_GT(tailSamples, 0u);
            EXPECT_EQ(watch.allocations(), 0);
            EXPECT_EQ(watch.locks(), 0);
        }
    testsupport::RealtimeWatch watch;
    // Reset is watched separately, after the loop.
    plugin.plugin().reset(&plugin.plugin());
    watch.stop();
    EXPECT_EQ(watch.allocations(), 0);
    EXPECT_EQ(watch.locks(), 0);
}

}  // namespace

TEST(ClapRealtime, AudioThreadCallsNeitherAllocateNorLock) {
    std::string error;
    auto module = claphost::Module::load(ORVALLINE_CLAP_MODULE, error);
    ASSERT_TRUE(module) << error;
    // Each sample size runs on a new, newly activated instance.
    for (const bool sample64 : {false, true}) {
        auto plugin = claphost::Plugin::create(*module, error);
        ASSERT_TRUE(plugin) << error;
        ASSERT_TRUE(plugin->activate(48000.0, kBlock, 2));
        ASSERT_TRUE(plugin->startProcessing());
        if (sample64)
            runBlocks<double>(*plugin);
        else
            runBlocks<float>(*plugin);
    }
}
