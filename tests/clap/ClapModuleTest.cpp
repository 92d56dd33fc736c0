// The built Orvalline.clap through our CLAP host: what it describes, its texts, its state beside
// the VST3 and LV2 bundles, modulation, and the habits of a real host (Qtractor).
#include "clap/gui.h"
#include "tests/lv2/Lv2Host.h"
#include "tools/host/ClapHost.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using claphost::Event;

constexpr clap::clap_id kInput = 0;
constexpr clap::clap_id kDrive = 1;
constexpr clap::clap_id kRatio = 2;
constexpr clap::clap_id kOutput = 9;
constexpr clap::clap_id kAutoGain = 11;
constexpr clap::clap_id kLeftModel = 12;
constexpr clap::clap_id kMix = 20;
constexpr clap::clap_id kHostBypass = 65536;
// Samples per block for these tests; each Signal buffer has this length, and the tests pass it to
// activate as the block size.
constexpr uint32_t kBlock = 256;

// Loads the built module on first use and shares it among every test in this file, because a
// function-local static is initialised only once; a failed load shows up as a failed expectation
// that carries the loader's message.
claphost::Module& module() {
    static std::unique_ptr<claphost::Module> loaded = [] {
        std::string error;
        auto m = claphost::Module::load(ORVALLINE_CLAP_MODULE, error);
        EXPECT_TRUE(m) << error;
        return m;
    }();
    return *loaded;
}

// Every call gives a new, unactivated instance. The offer chooses what the test host exposes, and
// Nothing stands for a host that offers no extensions at all.
std::unique_ptr<claphost::Plugin> create(claphost::Offer offer = claphost::Offer::Everything) {
    std::string error;
    auto plugin = claphost::Plugin::create(module(), error, offer);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// A loud stereo sine, one block at a time; the same for every instance.
struct Signal {
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    // The pointers are taken once, at construction, and stay valid because neither vector is
    // resized afterwards.
    float* channels[2] = {left.data(), right.data()};
    // Time is counted from the block index, so successive blocks continue one sine without a jump.
    // For example, block 2, sample 10 is sample 522, at t = 522 / 48000 s.
    void fill(uint32_t block) {
        for (uint32_t i = 0; i < kBlock; ++i) {
            const double t = static_cast<double>(block * kBlock + i) / 48000.0;
            // The two channels differ in pitch and level (330 Hz at 0.8 and 440 Hz at 0.6), so a
            // swap or mix-up of the channels would show.
            left[i] = static_cast<float>(0.8 * std::sin(2.0 * M_PI * 330.0 * t));
            right[i] = static_cast<float>(0.6 * std::sin(2.0 * M_PI * 440.0 * t));
        }
    }
};

// The settings used by the state tests, as the host sends them.
const std::vector<Event> kSettings = {{Event::Kind::Value, 0, kDrive, 12.5},
                                      {Event::Kind::Value, 0, kRatio, 3.0},
                                      {Event::Kind::Value, 0, kOutput, -4.2},
                                      {Event::Kind::Value, 0, kMix, 57.4},
                                      {Event::Kind::Value, 0, kHostBypass, 1.0}};

}  // namespace

TEST(ClapModule, DescribesOnePlugInWithItsFeatures) {
    const clap::clap_plugin_factory_t& factory = module().factory();
    ASSERT_EQ(factory.get_plugin_count(&factory), 1u);
    const clap::clap_plugin_descriptor_t* descriptor = factory.get_plugin_descriptor(&factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, "com.moorbeckle.orvalline");
    EXPECT_STREQ(descriptor->name, "Orvalline");
    EXPECT_STREQ(descriptor->vendor, "Moorbeckle");
    EXPECT_STREQ(descriptor->version, "0.12.4");
    std::vector<std::string> features;
    // The feature list ends at the first null pointer; the loop copies every entry before it.
    for (const char* const* feature = descriptor->features; *feature; ++feature)
        features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "compressor", "stereo", "mono"}));
    // Asking for a descriptor past the only plug-in gives null rather than reading past the list.
    EXPECT_EQ(factory.get_plugin_descriptor(&factory, 1), nullptr);
    // Creation is refused without a host, even when the id is right.
    EXPECT_EQ(factory.create_plugin(&factory, nullptr, "com.moorbeckle.orvalline"), nullptr);
}

TEST(ClapModule, PublishesTheParametersAndTheHostBypass) {
    const auto plugin = create();
    const std::vector<clap::clap_param_info_t> params = plugin->parameters();
    // The list has 24 entries: the product's parameters at indices 0 to 22 and the host bypass at
    // index 23.
    ASSERT_EQ(params.size(), 24u);
    const struct {
        size_t index;
        const char* name;
        uint32_t flags;
        double minimum, maximum, defaultValue;
    } expected[] = {
        {0, "Input", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_MODULATABLE, -18, 18, 0},
        {1, "Drive", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_MODULATABLE, -24, 36, -24},
        {2, "Ratio", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_STEPPED | clap::CLAP_PARAM_IS_ENUM, 0, 4, 0},
        {5, "Left Bypass", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_STEPPED, 0, 1, 0},
        {10, "Bypass", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_STEPPED, 0, 1, 0},
        {11, "Auto Gain", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_STEPPED, 0, 1, 1},
        {20, "Mix", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_MODULATABLE, 0, 100, 100},
        {22, "Key", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_STEPPED | clap::CLAP_PARAM_IS_ENUM, 0, 1, 0},
        // Titled apart from the product's own "Bypass" (index 10), so that hosts list two different names.
        {23, "Host Bypass", clap::CLAP_PARAM_IS_AUTOMATABLE | clap::CLAP_PARAM_IS_STEPPED | clap::CLAP_PARAM_IS_BYPASS,
         0, 1, 0},
    };
    for (const auto& row : expected) {
        const clap::clap_param_info_t& info = params[row.index];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(info.name, row.name);
        // Each id equals its index in the list, except the host bypass at index 23, which carries
        // kHostBypass.
        EXPECT_EQ(info.id, row.index == 23 ? kHostBypass : row.index);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.min_value, row.minimum);
        EXPECT_EQ(info.max_value, row.maximum);
        EXPECT_EQ(info.default_value, row.defaultValue);
        // A fresh instance that has had no events already holds each declared default as its
        // current value.
        EXPECT_EQ(plugin->value(info.id), row.defaultValue);
    }
    // Only the continuous parameters take modulation; exactly one is the bypass.
    EXPECT_EQ(std::count_if(params.begin(), params.end(),
                            [](const auto& p) { return (p.flags & clap::CLAP_PARAM_IS_MODULATABLE) != 0; }),
              10);
    EXPECT_EQ(std::count_if(params.begin(), params.end(),
                            [](const auto& p) { return (p.flags & clap::CLAP_PARAM_IS_BYPASS) != 0; }),
              1);
}

TEST(ClapModule, TextsGoBothWaysThroughTheParameterTable) {
    const auto plugin = create();
    const struct {
        clap::clap_id id;
        double value;
        const char* text;
    } shown[] = {{kOutput, -24.0, "-24.0 dB"}, {kOutput, 0.0, "0.0 dB"}, {kOutput, 3.0, "+3.0 dB"},
                 {kMix, 57.4, "57 %"},         {3, 5.26, "5.3"},         {kRatio, 2.0, "12"},
                 {kHostBypass, 1.0, "on"},     {kHostBypass, 0.0, "off"}};
    for (const auto& row : shown)
        EXPECT_EQ(plugin->valueText(row.id, row.value), row.text) << row.id << " " << row.value;

    const struct {
        clap::clap_id id;
        const char* text;
        std::optional<double> value;
    } typed[] = {{kOutput,
                  "\xE2\x88\x92"
                  "3,5 dB",
                  -3.5},
                 {kOutput, "+2.25.7", std::nullopt},
                 {kOutput, "abc", std::nullopt},
                 {kOutput, "3dB junk", std::nullopt},
                 {kOutput, "1e309", std::nullopt},
                 {kOutput, "0x10", std::nullopt},
                 {kInput, "99", 18.0},
                 {kRatio, "12", 2.0},
                 {kRatio, "8 ", 1.0},
                 {kRatio, "all", 4.0},
                 {kRatio, "12.0", std::nullopt},
                 {kAutoGain, "On", 1.0},
                 {kAutoGain, "maybe", std::nullopt},
                 {kLeftModel, "kr-xt", 1.0},
                 {kLeftModel, "2", std::nullopt},
                 {kHostBypass, "on", 1.0},
                 {kOutput, "-24.0 dB", -24.0}};
    for (const auto& row : typed)
        EXPECT_EQ(plugin->textToValue(row.id, row.text), row.value) << row.id << " " << row.text;
    // An id that no parameter carries gives no value.
    EXPECT_EQ(plugin->textToValue(4711, "1"), std::nullopt);
}

TEST(ClapModule, SavesTheSameBytesAsTheVst3ComponentState) {
    const auto clapPlugin = create();
    // Values are applied without activating the instance, as a host does before processing starts.
    clapPlugin->flush(kSettings);
    const std::optional<std::vector<uint8_t>> clapState = clapPlugin->saveState();
    ASSERT_TRUE(clapState);
    // The expected length is 424 bytes: 224 for the chunk, plus 200 for the flag and the two slots
    // named in the message.
    EXPECT_EQ(clapState->size(), 224u + 200u) << "the chunk, the flag and the A/B slots";

    std::string error;
    auto vstModule = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    ASSERT_TRUE(vstModule) << error;
    auto vstPlugin = vsthost::Plugin::create(*vstModule, error);
    ASSERT_TRUE(vstPlugin) << error;
    // The VST3 side takes the same plain values in normalised form.
    ASSERT_TRUE(vstPlugin->restoreState(*clapState));
    EXPECT_EQ(vstPlugin->saveState(), *clapState);
    const std::vector<uint8_t> fromVst3 = vstPlugin->saveState();

    auto lv2 = lv2test::Instance::create(48000.0, 512);
    ASSERT_TRUE(lv2);
    // LV2 receives the VST3 bytes as an atom Chunk property under the plug-in URI with "#state"
    // appended.
    lv2test::Instance::Property property{
        fromVst3, lv2test::World::get().map().map(LV2_ATOM__Chunk),
        lv2test::World::get().map().map((std::string(lv2test::kPluginUri) + "#state").c_str())};
    ASSERT_EQ(lv2->restore(&property), LV2_STATE_SUCCESS);
    const std::vector<uint8_t> fromLv2 = lv2->save().bytes;
    EXPECT_EQ(fromLv2, *clapState);

    // And back: a fresh CLAP instance takes what LV2 saved and gives the same bytes.
    const auto again = create();
    ASSERT_TRUE(again->loadState(fromLv2));
    EXPECT_EQ(again->saveState(), clapState);
    EXPECT_EQ(again->value(kMix), 57.4);
    EXPECT_EQ(again->value(kHostBypass), 1.0);
    // After loading state, the plug-in asks the host at least once to rescan its values.
    EXPECT_GE(again->valueRescans(), 1) << "the host is told to read the values again";
}

TEST(ClapModule, RefusesADamagedStateAndKeepsItsOwn) {
    const auto source = create();
    source->flush(kSettings);
    const std::vector<uint8_t> good = *source->saveState();

    const auto plugin = create();
    plugin->flush({{Event::Kind::Value, 0, kDrive, 3.0}});
    // This state differs from the good one (Drive 3.0), so a load that was refused can be told
    // apart from one that succeeded.
    const std::vector<uint8_t> before = *plugin->saveState();
    std::vector<uint8_t> badCount = good;
    // Together with the next line, this turns the parameter count into a negative number.
    badCount[28] = 0xFF;  // a negative parameter count
    badCount[31] = 0xFF;
    std::vector<uint8_t> firstByteDamaged = good;
    firstByteDamaged[0] ^= 0xFF;
    // The length of the framework's plain format (the values and the host-bypass flag), but noise.
    std::vector<uint8_t> noise(180);
    uint32_t seed = 23;
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    // All zeros except the first double, which is a NaN.
    std::vector<uint8_t> notANumber(180, 0);
    const double nan = std::nan("");
    std::copy_n(reinterpret_cast<const uint8_t*>(&nan), sizeof nan, notANumber.begin());
    // The cases are: empty, cut to 100 bytes, five bytes short, 3 MiB (3 << 20 bytes) of one
    // repeated byte, a bad count, a damaged first byte, noise, and a NaN value.
    const std::vector<std::vector<uint8_t>> damaged = {{},
                                                       std::vector<uint8_t>(good.begin(), good.begin() + 100),
                                                       std::vector<uint8_t>(good.begin(), good.end() - 5),
                                                       std::vector<uint8_t>(3 << 20, 0x31),
                                                       badCount,
                                                       firstByteDamaged,
                                                       noise,
                                                       notANumber};
    for (const std::vector<uint8_t>& bytes : damaged) {
        EXPECT_FALSE(plugin->loadState(bytes)) << bytes.size() << " bytes";
        // Each refused load must leave the saved state byte for byte as it was before.
        EXPECT_EQ(plugin->saveState(), before) << bytes.size() << " bytes";
    }
    // A stream that hands out one byte at a time still gives the whole state.
    EXPECT_TRUE(plugin->loadState(good, 1));
    EXPECT_EQ(plugin->saveState(), good);
}

// An offset moves the sound, the automated value stays, and at its end the sound returns exactly
// to that of an instance that was never modulated.
TEST(ClapModule, ModulationAddsToTheAutomatedValueWithoutChangingIt) {
    const auto modulated = create();
    const auto plain = create();
    // Both instances get the same automated Output (-6 dB) and the same setup, so any difference
    // between them comes from the modulation alone.
    for (const auto& plugin : {modulated.get(), plain.get()}) {
        plugin->flush({{Event::Kind::Value, 0, kOutput, -6.0}});
        ASSERT_TRUE(plugin->activate(48000.0, kBlock, 2));
        ASSERT_TRUE(plugin->startProcessing());
    }
    Signal a;
    Signal b;
    double modulatedEnergy = 0.0;
    double plainEnergy = 0.0;
    bool sameAfterEnd = true;
    for (uint32_t block = 0; block < 200; ++block) {
        a.fill(block);
        b.fill(block);
        std::vector<Event> events;
        // A +6 offset starts at block 20, and an offset of 0 at block 60 ends it.
        if (block == 20) events.push_back({Event::Kind::Modulation, 0, kOutput, 6.0});
        if (block == 60) events.push_back({Event::Kind::Modulation, 0, kOutput, 0.0});
        ASSERT_EQ(modulated->process(a.channels, kBlock, events), clap::CLAP_PROCESS_CONTINUE);
        ASSERT_EQ(plain->process(b.channels, kBlock), clap::CLAP_PROCESS_CONTINUE);
        // Energy is measured over blocks 40 to 59. This starts 20 blocks after the offset arrives
        // and stops before it is removed.
        if (block >= 40 && block < 60) {
            for (uint32_t i = 0; i < kBlock; ++i) {
                modulatedEnergy += static_cast<double>(a.left[i]) * static_cast<double>(a.left[i]);
                plainEnergy += static_cast<double>(b.left[i]) * static_cast<double>(b.left[i]);
            }
        }
        // From block 150 on, the two outputs must match sample for sample, not just come close.
        if (block >= 150) sameAfterEnd = sameAfterEnd && a.left == b.left && a.right == b.right;
    }
    // +6 dB of gain multiplies energy by 10^0.6 ≈ 3.98, and 10·log10 of that ratio gives back 6.
    EXPECT_NEAR(10.0 * std::log10(modulatedEnergy / plainEnergy), 6.0, 0.01) << "+6 dB of modulation on Output";
    EXPECT_TRUE(sameAfterEnd);
    // The automated value stays -6 dB; the modulation was added on top of it and never stored in
    // it.
    EXPECT_EQ(modulated->value(kOutput), -6.0);
    modulated->stopProcessing();
    modulated->deactivate();
    EXPECT_EQ(*modulated->saveState(), *plain->saveState()) << "modulation is not part of the state";
}

// After loud input, the filters' tails fade through values too small for a normal 32-bit float:
// the 32-bit output carries zeros there instead.
TEST(ClapModule, NoSubnormalReachesThe32BitOutputAfterADecay) {
    const auto plugin = create();
    // The tail comes through the Left Model setting 1, not the default.
    plugin->flush({{Event::Kind::Value, 0, kLeftModel, 1.0}});
    ASSERT_TRUE(plugin->activate(48000.0, kBlock, 2));
    ASSERT_TRUE(plugin->startProcessing());
    Signal signal;
    long subnormals = 0;
    // 4 × 48000 / 256 = 750 blocks, about four seconds. The first 48000 / 256 = 187 blocks (whole
    // blocks, about one second) carry the sine, and the rest are silence.
    for (uint32_t block = 0; block < 4 * 48000 / kBlock; ++block) {
        if (block < 48000 / kBlock) {
            signal.fill(block);
        } else {
            std::fill(signal.left.begin(), signal.left.end(), 0.0f);
            std::fill(signal.right.begin(), signal.right.end(), 0.0f);
        }
        ASSERT_EQ(plugin->process(signal.channels, kBlock), clap::CLAP_PROCESS_CONTINUE);
        // Subnormals are counted in both channels of every block, including the loud ones.
        for (const std::vector<float>* channel : {&signal.left, &signal.right})
            subnormals += std::count_if(channel->begin(), channel->end(),
                                        [](float s) { return std::fpclassify(s) == FP_SUBNORMAL; });
    }
    EXPECT_EQ(subnormals, 0);
}

TEST(ClapModule, MonoLayoutProcessesOneChannel) {
    const auto plugin = create();
    // One channel at 44.1 kHz, processed through the 64-bit path, since the buffer holds doubles.
    ASSERT_TRUE(plugin->activate(44100.0, kBlock, 1));
    ASSERT_TRUE(plugin->startProcessing());
    std::vector<double> samples(kBlock, 0.5);
    double* channels[1] = {samples.data()};
    EXPECT_EQ(plugin->process(channels, kBlock), clap::CLAP_PROCESS_CONTINUE);
    // A constant 0.5 input must produce finite output that is not silent.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](double s) { return std::isfinite(s) && s != 0.0; }));
}

TEST(ClapModule, RefusesActivationOutsideItsLimits) {
    const auto plugin = create();
    const clap::clap_plugin_t& raw = plugin->plugin();
    // The raw call takes the sample rate and the minimum and maximum frame counts. A rate of zero
    // or NaN, a maximum of 0 and a maximum of 2^30 are each refused.
    EXPECT_FALSE(raw.activate(&raw, 0.0, 1, 512));
    EXPECT_FALSE(raw.activate(&raw, std::nan(""), 1, 512));
    EXPECT_FALSE(raw.activate(&raw, 48000.0, 1, 0));
    EXPECT_FALSE(raw.activate(&raw, 48000.0, 1, 1u << 30));
    EXPECT_TRUE(plugin->activate(48000.0, 512, 2));
    // A second activation without a deactivation in between is refused.
    EXPECT_FALSE(plugin->activate(48000.0, 512, 2)) << "already active";
}

// What Qtractor 0.9.31 does: a throwaway instance with a host that offers nothing; the state loaded
// while active; every parameter event twice; 32-bit buffers only.
TEST(ClapModule, CopesWithQtractorsHabits) {
    // A throwaway instance, created and destroyed at once with no host extensions on offer, must
    // not crash.
    create(claphost::Offer::Nothing).reset();

    const auto source = create();
    source->flush(kSettings);
    const std::vector<uint8_t> saved = *source->saveState();

    const auto plugin = create();
    // Activation comes before loadState here, so the state arrives while the plug-in is active.
    ASSERT_TRUE(plugin->activate(48000.0, 1024, 2));
    ASSERT_TRUE(plugin->loadState(saved));
    ASSERT_TRUE(plugin->startProcessing());
    Signal signal;
    signal.fill(0);
    // The same value twice in one block must apply it once, with the same outcome as a single
    // event.
    const std::vector<Event> twice = {{Event::Kind::Value, 0, kDrive, 20.0}, {Event::Kind::Value, 0, kDrive, 20.0}};
    EXPECT_EQ(plugin->process(signal.channels, kBlock, twice), clap::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(plugin->value(kDrive), 20.0);
    EXPECT_EQ(plugin->value(kMix), 57.4) << "the state carries every value";
    // The host bypass of the state passes the input through.
    signal.fill(1);
    // The input is copied before processing, because the channels are processed in place.
    const std::vector<float> input = signal.left;
    EXPECT_EQ(plugin->process(signal.channels, kBlock), clap::CLAP_PROCESS_CONTINUE);
    // The host bypass in kSettings (kHostBypass = 1) was restored from the state, so the output
    // equals the input exactly.
    EXPECT_EQ(signal.left, input);
}

TEST(ClapModule, RunsItsIdleTickOnTheHostsTimer) {
    const auto plugin = create();
    // Exactly one timer is registered with the host, and the second member of its entry must be
    // 20.
    ASSERT_EQ(plugin->timers().size(), 1u);
    EXPECT_EQ(plugin->timers()[0].second, 20u);
    plugin->fireTimers();
    // If the host offers nothing, the plug-in registers no timer and does not fail.
    EXPECT_TRUE(create(claphost::Offer::Nothing)->timers().empty());
}

// Debug builds check the thread rules where the host tells the threads apart: a main-thread call
// from the audio thread, or processing from another thread, is refused.
TEST(ClapModule, RefusesCallsOnTheWrongThreadInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the thread rules are checked in debug builds";
#else
    const auto plugin = create();
    ASSERT_TRUE(plugin->activate(48000.0, kBlock, 2));
    // Starting processing from this thread marks it as the audio thread. The main-thread calls
    // that follow are each refused and give an empty result.
    std::thread audio([&] {
        ASSERT_TRUE(plugin->startProcessing());
        EXPECT_EQ(plugin->value(kDrive), std::nullopt);
        EXPECT_EQ(plugin->saveState(), std::nullopt);
        EXPECT_FALSE(plugin->loadState(std::vector<uint8_t>(216)));
        EXPECT_TRUE(plugin->parameters().empty());
    });
    audio.join();
    Signal signal;
    // After the join, processing from the test's own thread is refused.
    EXPECT_EQ(plugin->process(signal.channels, kBlock), clap::CLAP_PROCESS_ERROR) << "not the audio thread";
    // Main-thread calls still work here, and the default Drive of -24 shows that the refused calls
    // changed nothing.
    EXPECT_EQ(plugin->value(kDrive), -24.0);
#endif
}

// The editor's size follows the editor's own rules (0.75x to 2x, the aspect ratio of 720 x 508),
// whatever the host proposes; it needs the host's timers and file descriptors, and embeds in X11.
TEST(ClapModule, EditorSizesFollowTheScalingAndTheAspectRatio) {
    const auto plugin = create();
    const auto* gui = plugin->extension<clap::clap_plugin_gui_t>(clap::CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    const clap::clap_plugin_t* raw = &plugin->plugin();
    // Only an embedded X11 editor is offered: a floating one, Wayland and Win32 are each refused.
    EXPECT_TRUE(gui->is_api_supported(raw, clap::CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(raw, clap::CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(raw, clap::CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE(gui->create(raw, clap::CLAP_WINDOW_API_WIN32, false));
    ASSERT_TRUE(gui->create(raw, clap::CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->create(raw, clap::CLAP_WINDOW_API_X11, false)) << "one editor at a time";

    uint32_t width = 0;
    uint32_t height = 0;
    // Before any resize, the editor reports its base size of 720 x 508.
    ASSERT_TRUE(gui->get_size(raw, &width, &height));
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 508u);
    EXPECT_TRUE(gui->can_resize(raw));
    clap::clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(raw, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    // Cross-multiplying checks that the aspect ratio is 720:508 without dividing.
    EXPECT_EQ(hints.aspect_ratio_width * 508, hints.aspect_ratio_height * 720);

    const struct {
        uint32_t width, height, adjustedWidth, adjustedHeight;
    } proposals[] = {{2000, 2000, 1440, 1016},
                     {720, 400, 567, 400},
                     {720, 508, 720, 508},
                     {100, 100, 540, 381},
                     {1080, 762, 1080, 762}};
    for (const auto& row : proposals) {
        width = row.width;
        height = row.height;
        ASSERT_TRUE(gui->adjust_size(raw, &width, &height));
        EXPECT_EQ(width, row.adjustedWidth) << row.width << " x " << row.height;
        EXPECT_EQ(height, row.adjustedHeight) << row.width << " x " << row.height;
    }
    EXPECT_TRUE(gui->set_scale(raw, 2.0));
    // A scale of zero is refused.
    EXPECT_FALSE(gui->set_scale(raw, 0.0));
    // A window of another API is refused both as a parent and as a transient owner.
    const clap::clap_window_t wrongApi{clap::CLAP_WINDOW_API_WIN32, {nullptr}};
    EXPECT_FALSE(gui->set_parent(raw, &wrongApi));
    EXPECT_FALSE(gui->set_transient(raw, &wrongApi));
    gui->suggest_title(raw, "Track 1");
    gui->destroy(raw);
    EXPECT_FALSE(gui->get_size(raw, &width, &height)) << "no editor after destroy";

    // A host without timers and file-descriptor watches cannot drive an editor.
    const auto bare = create(claphost::Offer::Nothing);
    // The GUI functions take the plug-in as an argument, so the same function table works on the
    // bare instance. Without timers and file-descriptor watches, it refuses to create an editor.
    EXPECT_FALSE(gui->create(&bare->plugin(), clap::CLAP_WINDOW_API_X11, false));
}
