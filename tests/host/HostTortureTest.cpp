// A host that does everything a host may do, in random order, through the real bundle: instances
// made and ended, processing set up with odd and absurd figures, blocks of random lengths with
// missing buses and automation, states valid and damaged through streams that read in pieces,
// and the editor opened and closed. After every step the instance must still hold its invariants.
//
// Each run is seeded; ORVALLINE_TORTURE_SECONDS sets how long it runs (CI keeps it short) and
// ORVALLINE_TORTURE_SEED replays one sequence. Seeds that once found a fault run every time.
#include "product/Parameters.h"
#include "tests/support/StateChunkBuilder.h"
#include "tests/support/TempFolder.h"
#include "tools/host/VstHost.h"
#include "tools/snapshot/EditorFrame.h"
#include "tools/snapshot/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/XvfbTest.h"

namespace {

constexpr vst3::ParamID kHostBypass = 65536;  // the ID hosts keep in their projects
constexpr int kParams = product::kNumParams;

double secondsToRun() {
    const char* text = std::getenv("ORVALLINE_TORTURE_SECONDS");
    return text ? std::atof(text) : 8.0;
}

class Torture {
public:
    Torture(vsthost::Module& module, Display* display, Window parent, uint32_t seed)
        : module_(module), display_(display), parent_(parent), random_(seed) {
        create();
    }
    ~Torture() { end(); }

    // One random step; false with the reason when an invariant broke.
    bool step(std::string& failure) {
        const int action = pick(0, 99);
        if (action < 3) {
            end();
            create();
        } else if (action < 12) {
            setup();
        } else if (action < 18) {
            plugin_->component().setActive(pick(0, 1) != 0);
        } else if (action < 24) {
            plugin_->processor().setProcessing(pick(0, 1) != 0);
        } else if (action < 60) {
            if (!process(failure)) return false;
        } else if (action < 72) {
            saved_ = plugin_->saveState();
        } else if (action < 88) {
            if (!restore(failure)) return false;
        } else if (action < 92) {
            plugin_->controller().setParamNormalized(static_cast<vst3::ParamID>(pick(0, kParams - 1)), unit(-0.5, 1.5));
        } else if (display_) {
            toggleEditor();
        }
        if (view_) frame_.pump(pick(0, 3));
        return valuesInRange(failure);
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double unit(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

    void create() {
        std::string error;
        plugin_ = vsthost::Plugin::create(module_, error);
        ASSERT_TRUE(plugin_) << error;
        vst3::SpeakerArrangement stereo = vst3::SpeakerArr::kStereo;
        vst3::SpeakerArrangement in = stereo, out = stereo;
        plugin_->processor().setBusArrangements(&in, 1, &out, 1);
        maxBlock_ = 0;
    }
    void end() {
        closeEditor();
        plugin_.reset();
    }

    void setup() {
        const double rates[] = {44100.0,
                                48000.0,
                                96000.0,
                                192000.0,
                                8000.0,
                                0.0,
                                -48000.0,
                                1e12,
                                1e-300,
                                std::nan(""),
                                std::numeric_limits<double>::infinity()};
        const vst3::int32 blocks[] = {1, 64, 512, 4096, 0, -1, std::numeric_limits<vst3::int32>::max(), 1 << 21};
        vst3::ProcessSetup setup{vst3::kRealtime, pick(0, 1) ? vst3::kSample64 : vst3::kSample32,
                                 blocks[pick(0, static_cast<int>(std::size(blocks)) - 1)],
                                 rates[pick(0, static_cast<int>(std::size(rates)) - 1)]};
        if (plugin_->processor().setupProcessing(setup) == vst3::kResultOk) maxBlock_ = setup.maxSamplesPerBlock;
    }

    bool process(std::string& failure) {
        const bool sample64 = pick(0, 1) != 0;
        const int frames = pick(0, 3) == 0 ? pick(0, 2 * maxBlock_ + 8) : pick(0, std::max(maxBlock_, 1));
        const int inChannels = pick(0, 4) == 0 ? 0 : pick(1, 2);
        const int outChannels = pick(0, 4) == 0 ? 0 : pick(1, 2);
        for (auto* buffers : {&in64_, &out64_})
            for (auto& channel : *buffers)
                channel.assign(static_cast<size_t>(frames), 0.0);
        for (auto* buffers : {&in32_, &out32_})
            for (auto& channel : *buffers)
                channel.assign(static_cast<size_t>(frames), 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) {
                in64_[c][static_cast<size_t>(i)] = unit(-1.0, 1.0);
                in32_[c][static_cast<size_t>(i)] = static_cast<float>(unit(-1.0, 1.0));
            }
        double* in64[2] = {in64_[0].data(), in64_[1].data()};
        double* out64[2] = {out64_[0].data(), out64_[1].data()};
        float* in32[2] = {in32_[0].data(), in32_[1].data()};
        float* out32[2] = {out32_[0].data(), out32_[1].data()};

        vst3::AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = inChannels;
        outBus.numChannels = outChannels;
        if (sample64) {
            inBus.channelBuffers64 = inChannels ? in64 : nullptr;
            outBus.channelBuffers64 = outChannels ? out64 : nullptr;
        } else {
            inBus.channelBuffers32 = inChannels ? in32 : nullptr;
            outBus.channelBuffers32 = outChannels ? out32 : nullptr;
        }
        vsthost::ParameterChanges changes;
        for (int n = pick(0, 4); n > 0; --n) {
            const vst3::ParamID id = pick(0, 8) == 0 ? kHostBypass : static_cast<vst3::ParamID>(pick(0, kParams - 1));
            changes.add(id, pick(0, std::max(frames - 1, 0)), unit(-0.2, 1.2));
        }
        vst3::ProcessData data{};
        data.processMode = vst3::kRealtime;
        data.symbolicSampleSize = sample64 ? vst3::kSample64 : vst3::kSample32;
        data.numSamples = frames;
        data.numInputs = pick(0, 5) == 0 ? 0 : 1;
        data.inputs = data.numInputs ? &inBus : nullptr;
        data.numOutputs = pick(0, 5) == 0 ? 0 : 1;
        data.outputs = data.numOutputs ? &outBus : nullptr;
        data.inputParameterChanges = pick(0, 1) ? &changes : nullptr;
        if (plugin_->processor().process(data) != vst3::kResultOk) return true;
        for (int c = 0; c < (data.numOutputs ? outChannels : 0); ++c)
            for (int i = 0; i < frames; ++i) {
                const double value = sample64 ? out64_[c][static_cast<size_t>(i)]
                                              : static_cast<double>(out32_[c][static_cast<size_t>(i)]);
                if (!std::isfinite(value)) {
                    failure = "output not finite";
                    return false;
                }
            }
        return true;
    }

    // A state to offer: the last one saved, or one of its damaged or foreign variants.
    std::vector<uint8_t> someState() {
        std::vector<uint8_t> bytes = saved_.empty() ? plugin_->saveState() : saved_;
        switch (pick(0, 5)) {
        case 0:
            bytes.resize(static_cast<size_t>(pick(0, static_cast<int>(bytes.size()))));
            break;
        case 1:
            for (int n = pick(1, 6); n > 0; --n)
                bytes[static_cast<size_t>(pick(0, static_cast<int>(bytes.size()) - 1))] ^=
                    static_cast<uint8_t>(1 << pick(0, 7));
            break;
        case 2:
            bytes.assign(static_cast<size_t>(pick(0, 400)), 0);
            for (auto& byte : bytes)
                byte = static_cast<uint8_t>(pick(0, 255));
            break;
        case 3: {
            testsupport::StateChunkBuilder builder;
            builder.chunk.presetName = pick(0, 1) ? "\xff\xfe Lead" : "Lead";
            builder.chunk.values.assign(static_cast<size_t>(pick(0, 30)), unit(-1e9, 1e9));
            if (pick(0, 1)) builder.countField = pick(-3, 1 << 30);
            if (pick(0, 1)) builder.nameLengthField = pick(-40, 1 << 30);
            bytes = builder.componentState();
            break;
        }
        default:
            break;  // as saved
        }
        if (pick(0, 3) == 0)
            bytes.resize(bytes.size() + static_cast<size_t>(pick(1, 40)), 0x5A);  // a host's own data after ours
        return bytes;
    }

    bool restore(std::string& failure) {
        const std::vector<uint8_t> before = plugin_->saveState();
        vsthost::MemoryStream stream(someState());
        stream.limitReads(pick(1, 300));
        if (plugin_->component().setState(&stream) == vst3::kResultOk) return true;
        if (plugin_->saveState() != before) {
            failure = "a refused state changed the instance";
            return false;
        }
        return true;
    }

    void toggleEditor() {
        if (view_) {
            closeEditor();
            return;
        }
        view_ = plugin_->controller().createView("editor");
        if (!view_) return;
        view_->setFrame(&frame_);
        if (view_->attached(reinterpret_cast<void*>(parent_), vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk)
            closeEditor();
    }
    void closeEditor() {
        if (!view_) return;
        view_->removed();
        view_->setFrame(nullptr);
        view_->release();
        view_ = nullptr;
    }

    bool valuesInRange(std::string& failure) {
        for (vst3::ParamID id = 0; id < kParams; ++id) {
            const double value = plugin_->controller().getParamNormalized(id);
            if (!(value >= 0.0 && value <= 1.0)) {
                failure = "parameter " + std::to_string(id) + " at " + std::to_string(value);
                return false;
            }
        }
        const double bypass = plugin_->controller().getParamNormalized(kHostBypass);
        if (bypass != 0.0 && bypass != 1.0) {
            failure = "host bypass at " + std::to_string(bypass);
            return false;
        }
        return true;
    }

    vsthost::Module& module_;
    Display* display_;
    Window parent_;
    std::mt19937 random_;
    std::unique_ptr<vsthost::Plugin> plugin_;
    int maxBlock_ = 0;
    std::vector<uint8_t> saved_;
    std::vector<std::vector<double>> in64_{2}, out64_{2};
    std::vector<std::vector<float>> in32_{2}, out32_{2};
    editorhost::EditorFrame frame_;
    vst3::IPlugView* view_ = nullptr;
};

}  // namespace

TEST(HostTorture, RandomHostSequencesKeepTheInstanceSound) {
    const testsupport::TempFolder userData(testsupport::TempFolder::UpdateChecks::Off);  // the instances' files
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    editorhost::XvfbServer server;
    Display* display = server.running() ? testsupport::connectToServer(server) : nullptr;
    Window parent = 0;
    if (display) {
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1600, 1100, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }

    // Seeds that once found a fault run every time, before the timed ones: 98 drove the KR-XT
    // shapers to an infinite 32-bit output at step 21.
    const uint32_t fixedSeeds[] = {98};
    const char* replay = std::getenv("ORVALLINE_TORTURE_SEED");
    const auto runSequence = [&](uint32_t seed) {
        Torture torture(*module, display, parent, seed);
        for (int stepIndex = 0; stepIndex < 400; ++stepIndex) {
            std::string failure;
            ASSERT_TRUE(torture.step(failure))
                << failure << " (ORVALLINE_TORTURE_SEED=" << seed << ", step " << stepIndex << ")";
            if (::testing::Test::HasFatalFailure()) return;
        }
    };
    if (!replay)
        for (uint32_t seed : fixedSeeds) {
            runSequence(seed);
            if (::testing::Test::HasFatalFailure()) return;
        }
    uint32_t seed = replay ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10)) : 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(secondsToRun());
    int sequences = 0;
    do {
        runSequence(seed);
        if (::testing::Test::HasFatalFailure()) return;
        ++sequences;
        ++seed;
    } while (!replay && std::chrono::steady_clock::now() < deadline);
    std::printf("%d sequences of 400 steps\n", sequences);

    if (display) {
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
}
