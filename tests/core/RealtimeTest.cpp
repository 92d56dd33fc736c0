// process() on the audio thread must not allocate memory or take a lock.
#include "PluginHost.h"

#include "tests/support/RealtimeWatch.h"

#include <cmath>

using testsupport::RealtimeWatch;

// The bundle's own calls reach the watch's replacements, or the tests below would prove nothing.
TEST_F(PluginTest, WatchSeesTheBundlesAllocations) {
    vsthost::MemoryStream stream(plugin().saveState());
    RealtimeWatch watch;
    plugin().component().setState(&stream);
    watch.stop();
    EXPECT_GE(watch.allocations(), 1);
}

TEST_F(PluginTest, ProcessNeitherAllocatesNorLocks) {
    for (bool sample64 : {false, true}) {
        for (int channels : {1, 2}) {
            constexpr int kBlock = 256;
            // The key bus as wide as the main one.
            ASSERT_TRUE(plugin().startProcessing(48000.0, kBlock, sample64, channels, channels, channels));
            std::vector<std::vector<float>> buffer32(3, std::vector<float>(kBlock));
            std::vector<std::vector<double>> buffer64(3, std::vector<double>(kBlock));
            float* io32[2] = {buffer32[0].data(), buffer32[1].data()};
            double* io64[2] = {buffer64[0].data(), buffer64[1].data()};
            const float* key32[2] = {buffer32[2].data(), buffer32[2].data()};
            const double* key64[2] = {buffer64[2].data(), buffer64[2].data()};
            // Automation, a model and order switch, the key switched in and out, the host bypass
            // and factory program changes (which the idle tick loads) all arrive during the run.
            std::vector<std::unique_ptr<vsthost::ParameterChanges>> changes;
            for (int block = 0; block < 64; ++block) {
                changes.push_back(std::make_unique<vsthost::ParameterChanges>());
                changes.back()->add(kDrive, 0, (block % 8) / 8.0);
                changes.back()->add(kOrder, 3, block % 16 < 8 ? 0.0 : 1.0);
                changes.back()->add(kLeftModel, 5, block % 32 < 16 ? 0.0 : 1.0);
                changes.back()->add(kKey, 0, block % 16 < 10 ? 1.0 : 0.0);
                changes.back()->add(kHostBypass, 0, block == 40 ? 1.0 : 0.0);
                changes.back()->add(kProgramChange, 0, (block % 5) / 4.0);
            }
            RealtimeWatch watch;
            for (int block = 0; block < 64; ++block) {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i) {
                        const double x = 0.8 * std::sin(0.03 * (block * kBlock + i) + c);
                        buffer64[c][i] = x;
                        buffer32[c][i] = static_cast<float>(x);
                    }
                for (int i = 0; i < kBlock; ++i) {
                    buffer64[2][i] = 0.9 * std::sin(0.004 * (block * kBlock + i));
                    buffer32[2][i] = static_cast<float>(buffer64[2][i]);
                }
                const vst3::tresult result = sample64
                                                 ? plugin().process(io64, io64, kBlock, changes[block].get(), key64)
                                                 : plugin().process(io32, io32, kBlock, changes[block].get(), key32);
                ASSERT_EQ(result, vst3::kResultOk);
            }
            // Switching processing off (a reset) stays allocation-free too.
            plugin().processor().setProcessing(0);
            watch.stop();
            EXPECT_EQ(watch.allocations(), 0) << (sample64 ? "64" : "32") << "-bit, " << channels << " channel(s)";
            EXPECT_EQ(watch.locks(), 0) << (sample64 ? "64" : "32") << "-bit, " << channels << " channel(s)";
            plugin().stopProcessing();
        }
    }
}

// Buses without channels, a missing input bus, a block longer than announced and a flush all take
// the other paths through process(); none of them may allocate or lock either.
TEST_F(PluginTest, ProcessWithEmptyOrMissingBusesNeitherAllocatesNorLocks) {
    constexpr int kBlock = 128;
    ASSERT_TRUE(plugin().startProcessing(44100.0, kBlock, false, 2, 2));
    std::vector<std::vector<float>> buffers(2, std::vector<float>(4 * kBlock, 0.25f));
    float* io[2] = {buffers[0].data(), buffers[1].data()};
    vst3::AudioBusBuffers stereo{}, empty{};
    stereo.numChannels = 2;
    stereo.channelBuffers32 = io;
    struct Case {
        vst3::AudioBusBuffers* in;
        vst3::AudioBusBuffers* out;
        int frames;
    };
    const Case cases[] = {
        {&stereo, &empty, kBlock},  {&empty, &stereo, kBlock},      {nullptr, &stereo, kBlock},
        {&stereo, nullptr, kBlock}, {&stereo, &stereo, 4 * kBlock}, {&stereo, &stereo, 0},
    };
    vsthost::ParameterChanges changes;
    changes.add(kMix, 0, 0.3);
    RealtimeWatch watch;
    for (const Case& c : cases) {
        vst3::ProcessData data = processData(vst3::kSample32, c.frames, c.in, c.out, &changes);
        EXPECT_EQ(plugin().processor().process(data), vst3::kResultOk);
    }
    watch.stop();
    EXPECT_EQ(watch.allocations(), 0);
    EXPECT_EQ(watch.locks(), 0);
}
