// Orvalline's behaviour that no VST3 interface reaches, exercised on the class itself.
#include "core/Orvalline.h"
#include "editor/EditorSizing.h"
#include "framework/Text.h"
#include "framework/vst3/Vst3Effect.h"
#include "product/Parameters.h"
#include "tests/support/RealtimeWatch.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

using enum product::ParamIndex;

namespace {

// A REAPER host context: the host application interface and its three track functions.
struct FakeReaper final : vst3::IReaperHostApplication {
    // The fake's state is static because the track functions handed out by getReaperApi are plain
    // function pointers with no object, so they can only read class-wide values; each test sets
    // these between calls and the plug-in reads them on its next query.
    static inline std::string trackName;
    static inline double trackNumber = 0.0;
    static inline double customColour = 0.0;
    // hasTrack decides whether getReaperParent yields a track, and knowsColour decides whether the
    // colour conversion is offered at all, so a test can take either away.
    static inline bool hasTrack = true;
    static inline bool knowsColour = true;

    // Only the host application interface is answered; any other ID sets the out pointer to
    // nullptr and returns kNoInterface.
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override {
        *object = vst3::IReaperHostApplication::iid.matches(interfaceId) ? this : nullptr;
        return *object ? vst3::kResultOk : vst3::kNoInterface;
    }
    // The counts are fixed because the one instance lives in static storage and is never freed, so
    // no real reference count is needed.
    vst3::uint32 addRef() override { return 2; }
    vst3::uint32 release() override { return 1; }
    // Functions are looked up by name; an unknown name, or the colour conversion while knowsColour
    // is false, gives nullptr.
    void* getReaperApi(const char* name) override {
        if (std::strcmp(name, "GetSetMediaTrackInfo_String") == 0) return reinterpret_cast<void*>(&getSetString);
        if (std::strcmp(name, "GetMediaTrackInfo_Value") == 0) return reinterpret_cast<void*>(&getValue);
        if (std::strcmp(name, "ColorFromNative") == 0 && knowsColour) return reinterpret_cast<void*>(&fromNative);
        return nullptr;
    }
    // Request 1 yields this object as the track handle while hasTrack is set; the handle only
    // comes back as the first argument of the track functions, which ignore it.
    void* getReaperParent(vst3::uint32 what) override { return what == 1 && hasTrack ? this : nullptr; }
    void* reaperExtended(vst3::uint32, void*, void*, void*) override { return nullptr; }

    // Reads only: a write request or any attribute other than P_NAME returns false and leaves text
    // untouched.
    static bool getSetString(void*, const char* attribute, char* text, bool set) {
        if (set || std::strcmp(attribute, "P_NAME") != 0) return false;
        std::strcpy(text, trackName.c_str());
        return true;
    }
    // Any other attribute reads as 0.0.
    static double getValue(void*, const char* attribute) {
        if (std::strcmp(attribute, "IP_TRACKNUMBER") == 0) return trackNumber;
        if (std::strcmp(attribute, "I_CUSTOMCOLOR") == 0) return customColour;
        return 0.0;
    }
    // Native colours are 0x00BBGGRR, as on Windows.
    static void fromNative(int colour, int* red, int* green, int* blue) {
        *red = colour & 0xFF;
        *green = (colour >> 8) & 0xFF;
        *blue = (colour >> 16) & 0xFF;
    }
};

// The plug-in is built directly with its update worker off, so no background thread runs during
// these tests.
class OrvallineTest : public ::testing::Test {
protected:
    // Passes name, index and colour the way the framework's channel context delivers them.
    void sendChannel(const std::string& name, int64_t index, uint32_t colour) {
        framework::ChannelContextInfo channel;
        channel.name = name;
        channel.index = index;
        channel.colour = colour;
        plugin.SetChannelContext(channel);
    }
    core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
};

}  // namespace

// Before any context the label is empty and there is no colour. Sending 0xFF2080C0 gives 0x2080C0:
// the top byte is alpha and is dropped, and alpha 0 means no colour at all.
TEST_F(OrvallineTest, TrackLabelFromTheChannelContextOrNothing) {
    EXPECT_EQ(plugin.trackLabel(), "");
    EXPECT_EQ(plugin.trackColour(), std::nullopt);
    sendChannel("Bass", 7, 0xFF2080C0);
    EXPECT_EQ(plugin.trackLabel(), "#7: Bass");
    EXPECT_EQ(plugin.trackColour(), 0x2080C0u);
    sendChannel("Bass", 7, 0x002080C0);
    EXPECT_EQ(plugin.trackColour(), std::nullopt) << "alpha 0 means no colour";
}

// The VST3 effect finds REAPER on the host context it is initialised with.
TEST(OrvallineInReaper, TrackLabelAndColourFromReaper) {
    // Static so the host context stays valid until after terminate and release at the end of the
    // test.
    static FakeReaper reaper;  // the host context outlives the instance
    auto* effect = new framework::Vst3Effect(std::make_unique<core::Orvalline>(core::Orvalline::UpdateWorkerStart::Off),
                                             nullptr, nullptr);
    ASSERT_EQ(effect->initialize(&reaper), vst3::kResultOk);
    // The effect's plug-in is the Orvalline made on the line above, so this cast is exact.
    auto& plugin = static_cast<core::Orvalline&>(effect->plugin());
    // These are set after initialize and still show up, so the label is read from the host's
    // functions on each call rather than once at start.
    FakeReaper::trackNumber = 3.0;
    FakeReaper::trackName = "Vox";
    EXPECT_EQ(plugin.trackLabel(), "#3: Vox");
    // An empty track name drops the separator, leaving only the number.
    FakeReaper::trackName = "";
    EXPECT_EQ(plugin.trackLabel(), "#3");

    // Worked example: the value is 0x10000FF; the 0x1000000 bit marks a custom colour, and the
    // conversion splits 0xFF into red 255, green 0, blue 0, giving 0xFF0000.
    FakeReaper::customColour = 0x1000000 | 0x0000FF;  // flag + native pure red
    EXPECT_EQ(plugin.trackColour(), 0xFF0000u);
    // Without the flag bit the host's colour is not used and the channel context's 0xFF2080C0 is
    // shown as 0x2080C0.
    FakeReaper::customColour = 0x0000FF;  // no custom colour: the channel context decides
    framework::ChannelContextInfo channel;
    channel.colour = 0xFF2080C0;
    plugin.SetChannelContext(channel);
    EXPECT_EQ(plugin.trackColour(), 0x2080C0u);
    // 1e300 cannot be converted to int, and the label then shows track 0.
    FakeReaper::trackNumber = 1e300;  // out of int range must not be undefined behaviour
    FakeReaper::trackName = "Big";
    EXPECT_EQ(plugin.trackLabel(), "#0: Big");
    // Terminate comes before release, which drops the reference created by new and ends the
    // effect.
    effect->terminate();
    effect->release();
}

// constrain writes the corrected size back into w and h and returns true only when the request was
// already valid.
TEST(EditorSizing, ConstrainsToRangeAndAspect) {
    struct Case {
        int w, h;
        float scale;
        int wAfter, hAfter;
        bool accepted;
    };
    // Worked examples at scale 1: 2000x2000 is cut to the 1440x1016 maximum, and 720x400 keeps its
    // height while the width follows the 720:508 aspect, 400*720/508 = 566.9, so 567. At scale 1.5
    // both limits grow by half: 2160x1524 at most and 540x381 at least.
    const Case cases[] = {
        {2000, 2000, 1.0f, 1440, 1016, false}, {720, 400, 1.0f, 567, 400, false}, {720, 508, 1.0f, 720, 508, true},
        {3000, 3000, 1.5f, 2160, 1524, false}, {100, 100, 1.5f, 540, 381, false}, {1080, 762, 1.0f, 1080, 762, true},
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        EXPECT_EQ(editor::sizing::constrain(w, h, c.scale), c.accepted) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.wAfter) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.hAfter) << c.w << "x" << c.h;
    }
    // The draw scale follows the width against 720: 1080 wide draws at 1.5, and a zero size falls
    // back to 1.0.
    EXPECT_FLOAT_EQ(editor::sizing::drawScaleFor(720, 508, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(editor::sizing::drawScaleFor(1080, 762, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ(editor::sizing::drawScaleFor(0, 0, 1.0f), 1.0f);
}

TEST_F(OrvallineTest, ChangingOrderOrLeftModelRequestsARelayout) {
    // A first tick takes any pending request so the checks start from a clear flag.
    plugin.RunIdleTick();
    EXPECT_FALSE(plugin.editor().relayoutRequested());
    plugin.SetParamFromHost(kOrder, 1.0);
    EXPECT_TRUE(plugin.editor().relayoutRequested()) << "no layout built yet: -1 differs from every value";
    plugin.RunIdleTick();
    EXPECT_FALSE(plugin.editor().relayoutRequested()) << "the tick takes the flag";
    // Mix is not a parameter that shapes the layout, so changing it requests nothing.
    plugin.SetParamFromHost(kMix, 50.0);
    EXPECT_FALSE(plugin.editor().relayoutRequested());
}

TEST_F(OrvallineTest, GainReductionPeaksAreTakenOnceAndTheReportFollowsTheLastBlock) {
    plugin.SetupProcessing(48000.0, 512);
    std::vector<double> left(512), right(512);
    double* io[2] = {left.data(), right.data()};
    // 36 dB of drive against a 0.9 sine makes the compressor reduce gain.
    plugin.SetParamFromHost(kDrive, 36.0);
    for (int block = 0; block < 20; ++block) {
        for (int i = 0; i < 512; ++i)
            left[i] = right[i] = 0.9 * std::sin(0.05 * (block * 512 + i));
        plugin.ProcessHostBlock(io, 2, io, 2, 512);
    }
    const float total = plugin.totalGainReductionDb();
    EXPECT_GT(total, 0.0f);
    // The report to the host is the negative of the total reduction, in dB.
    EXPECT_DOUBLE_EQ(plugin.ReportedGainReductionDb().value(), -static_cast<double>(total));
    // Taking the peak returns it and resets the cell, so a second take right after reads 0.
    EXPECT_GT(plugin.takeLeftStagePeakDb(), 0.0f);
    EXPECT_EQ(plugin.takeLeftStagePeakDb(), 0.0f) << "taking empties the cell";
}

// Memory running out while processing is set up (a failed allocation) leaves the last setup whole,
// so a host that processes anyway is served within the buffers the instance has.
TEST_F(OrvallineTest, ASetupThatRunsOutOfMemoryLeavesTheLastSetupWhole) {
    // A small first setup whose buffers must survive the failed one.
    plugin.SetupProcessing(48000.0, 64);
    {
        // Within this scope an allocation fails, so the larger setup throws bad_alloc.
        testsupport::AllocationFailure failure(1);
        EXPECT_THROW(plugin.SetupProcessing(96000.0, 8192), std::bad_alloc);
    }
    // The throw left the rate and block size of the previous setup in place.
    EXPECT_EQ(plugin.GetBlockSize(), 64);
    EXPECT_EQ(plugin.GetSampleRate(), 48000.0);
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* io[2] = {left.data(), right.data()};
    // A full 64-frame block fits the buffers kept from the first setup.
    plugin.ProcessHostBlock(io, 2, io, 2, 64);
    EXPECT_TRUE(std::isfinite(left[63]) && std::isfinite(right[63]));
}

TEST(UpdateWorker, StopsDuringItsStartDelayWithoutAPass) {
    core::UpdateWorker worker;
    int passes = 0;
    const auto started = std::chrono::steady_clock::now();
    // Default timing starts with a long delay; the callback ignores its stop signal since it
    // should never run here.
    worker.start([&](const platform::StopSignal&) { ++passes; }, core::UpdateWorker::Timing{});
    worker.stop();
    EXPECT_EQ(passes, 0);
    // Stopping during the delay returns at once instead of waiting out the delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3900))
        << "stop cut the 4 s delay short";
}

TEST(UpdateWorker, RunsAtOnceAfterTheDelayThenEveryInterval) {
    core::UpdateWorker worker;
    std::atomic<int> passes{0};
    using std::chrono::milliseconds;
    // Short timings, so passes begin almost at once; the loop spins until three have run.
    worker.start([&](const platform::StopSignal&) { ++passes; },
                 core::UpdateWorker::Timing{milliseconds(0), milliseconds(0), milliseconds(10), milliseconds(2)});
    while (passes.load() < 3)
        std::this_thread::yield();
    worker.stop();
    // Once stop has returned no pass runs again, so the count stays still over the next 30 ms.
    const int afterStop = passes.load();
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(passes.load(), afterStop);
}

// Each case gives text, the unit allowed after the number, and the expected value or nullopt for
// refused text.
TEST(ParseNumber, Table) {
    struct Case {
        const char* text;
        const char* unit;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12", "", 12.0},
        {" \t+3 dB", "dB", 3.0},
        {"\xE2\x88\x92"
         "3,5 dB",
         "dB", -3.5},
        {"-0.25", "", -0.25},
        {"0.3", "", 0.3},  // read exactly, not summed digit by digit
        {".5", "", 0.5},
        {"5.", "", 5.0},
        {"7 %", "%", 7.0},
        {"7%  ", "%", 7.0},
        {"3 DB", "dB", 3.0},
        // Text after the number, the wrong unit, or a second unit is refused.
        {"+2.25.7", "", std::nullopt},
        {"1,5,5", "", std::nullopt},
        {"3 dB", "", std::nullopt},
        {"3 dB", "%", std::nullopt},
        {"3 dB dB", "dB", std::nullopt},
        {"3dB junk", "dB", std::nullopt},
        // Exponents, hexadecimal and names of special values are not numbers here.
        {"1e309", "", std::nullopt},
        {"1e3", "", std::nullopt},
        {"1E-3", "", std::nullopt},
        {"0x10", "", std::nullopt},
        {"inf", "", std::nullopt},
        {"nan", "", std::nullopt},
        {"abc", "", std::nullopt},
        {"", "", std::nullopt},
        {"-", "", std::nullopt},
        {"\xE2\x88", "", std::nullopt},
        {"--3", "", std::nullopt},
        {"- 3", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> value = framework::parseNumber(c.text, c.unit);
        // Presence is compared first, so the value is dereferenced only when both sides have one.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (value) {
            EXPECT_EQ(*value, *c.value) << c.text;
        }
    }
    // A number too large for a double is none.
    EXPECT_EQ(framework::parseNumber(std::string(400, '9')), std::nullopt);
}
