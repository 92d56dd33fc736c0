// The plug-in against hosts that push the VST3 boundary: damaged and oddly delivered states,
// bus layouts, buses without channels, absurd setups, the host bypass and the tail.
#include "PluginHost.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

// A state the plug-in wrote after the user changed a few settings.
class StateTest : public PluginTest {
protected:
    // SetUp moves Drive, Mix, Output and the host bypass away from what `other` writes, and only
    // then keeps the saved bytes. Every refused restore below is compared byte for byte against
    // these bytes, so a change to any one of these settings would show.
    void SetUp() override {
        PluginTest::SetUp();
        setPlain(kDrive, 12.0);
        setPlain(kMix, 50.0);
        setPlain(kOutput, -6.0);
        controller().setParamNormalized(kHostBypass, 1.0);
        saved = plugin().saveState();
    }
    // A valid component state with other values than the saved one.
    testsupport::StateChunkBuilder other(const std::string& name = "") {
        // Built from an empty builder, so the chunk holds only what is set here. The theme, the
        // editor size, the name and every value differ from the state that SetUp saved.
        testsupport::StateChunkBuilder builder;
        builder.chunk.colourTheme = 2;
        builder.chunk.editorWidth = 1080;
        builder.chunk.editorHeight = 762;
        builder.chunk.presetName = name;
        builder.chunk.presetModified = true;
        // There are 22 zeros to match the count field, with Mix alone at 75. A restore that reads
        // the values therefore sets Drive from 12 to 0, which the short-read test checks.
        builder.chunk.values.assign(22, 0.0);
        builder.chunk.values[kMix] = 75.0;
        return builder;
    }
    // This hands the stream straight to the component rather than going through restoreState, so
    // the caller can read the stream's position afterwards.
    vst3::tresult setState(vsthost::MemoryStream& stream) { return plugin().component().setState(&stream); }

    std::vector<uint8_t> saved;
};

}  // namespace

// A restore that fails changes nothing: not the values, the name, the theme, the editor size or
// the host bypass. Chunks that start with the magic are never read as the framework's format.
TEST_F(StateTest, AFailedRestoreChangesNothing) {
    // The name "Lead" is four bytes, which is why the offsets in the table are taken for a name
    // length of 4. For example, valuesOffset(4) + 28 keeps 28 bytes of values: three whole 8-byte
    // values and half of the fourth.
    auto cut = [&](size_t size) {
        std::vector<uint8_t> bytes = other("Lead").componentState();
        bytes.resize(size);
        return bytes;
    };
    // Only the length field is overwritten; the four name bytes stay in place. The length then
    // disagrees with the bytes that actually follow it.
    auto withName = [&](int32_t length) {
        testsupport::StateChunkBuilder b = other("Lead");
        b.nameLengthField = length;
        return b.componentState();
    };
    // The chunk still holds 22 values. A count of 23 asks for exactly one more value than the
    // bytes contain, and -1 and the int32 maximum are the extremes.
    auto withCount = [&](int32_t count) {
        testsupport::StateChunkBuilder b = other();
        b.countField = count;
        return b.componentState();
    };
    const std::vector<uint8_t> magicOnly = {0x31, 0x53, 0x53, 0x4C};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The last two entries do not begin with the bytes of magicOnly, so they take the other
    // reading path from the chunks above them.
    const Case cases[] = {
        {"cut after 3.5 values", cut(presets::StateChunk::valuesOffset(4) + 28)},
        {"cut inside the header", cut(18)},
        {"cut before the host bypass", cut(presets::StateChunk::hostBypassOffset(4, 22))},
        {"count -1", withCount(-1)},
        {"count beyond the bytes", withCount(23)},
        {"count 2^31-1", withCount(std::numeric_limits<int32_t>::max())},
        {"negative name length", withName(-20)},
        {"name length -2^31", withName(std::numeric_limits<int32_t>::min())},
        {"name running past the end", withName(5000)},
        {"name length 2^31-1", withName(std::numeric_limits<int32_t>::max())},
        {"magic alone", magicOnly},
        {"empty", {}},
        {"framework format cut short", std::vector<uint8_t>(100, 0x3F)},
        {"framework format without the flag", std::vector<uint8_t>(176, 0x00)},
    };
    // Cases run back to back with no reset in between. A case that changed anything would make its
    // own byte comparison fail, and every comparison after it too.
    for (const Case& c : cases) {
        EXPECT_FALSE(plugin().restoreState(c.bytes)) << c.what;
        EXPECT_EQ(plugin().saveState(), saved) << c.what;
    }
    // The state bytes are checked again through the live parameters, so a change that is kept
    // somewhere other than the saved chunk is also caught.
    EXPECT_EQ(plain(kDrive), 12.0);
    EXPECT_EQ(controller().getParamNormalized(kHostBypass), 1.0);

    // The same chunk whole is taken, all of it.
    ASSERT_TRUE(plugin().restoreState(other("Lead").componentState()));
    // This reads the plug-in's freshly saved state back into a chunk, so each field can be
    // compared on its own.
    const presets::StateChunk restored = savedChunk(plugin());
    EXPECT_EQ(restored.presetName, "Lead");
    EXPECT_EQ(restored.colourTheme, 2);
    EXPECT_EQ(restored.editorWidth, 1080);
    EXPECT_EQ(plain(kMix), 75.0);
    // The whole chunk carries the flag as well, so the host bypass that SetUp turned on is
    // replaced by the chunk's 0.
    EXPECT_EQ(controller().getParamNormalized(kHostBypass), 0.0);
}

// Some hosts' streams give fewer bytes per read than asked before their end. The whole state is
// read anyway, and the stream is left just after it (chunk and flag), not at its end.
TEST_F(StateTest, ShortReadsDeliverTheWholeStateAndLeaveTheStreamAfterIt) {
    // There are 5 read sizes, 2 names and 2 trailing lengths, so 20 runs in all. Each read size
    // splits the header, the name and the 8-byte values at different places.
    for (const vst3::int32 perRead : {1, 7, 100, 128, 129})
        for (const std::string name : {"", "Warm Bus"})
            for (const size_t trailing : {size_t{0}, size_t{13}}) {
                const std::vector<uint8_t> state = other(name).componentState();
                std::vector<uint8_t> bytes = state;
                // Trailing 0xAB bytes stand for whatever the host keeps after the plug-in's data.
                // The reader has to stop before them rather than read to the end of the stream.
                bytes.resize(bytes.size() + trailing, 0xAB);
                vsthost::MemoryStream stream(bytes);
                stream.limitReads(perRead);
                const std::string what = std::to_string(perRead) + " per read, name \"" + name + "\", " +
                                         std::to_string(trailing) + " trailing";
                ASSERT_EQ(setState(stream), vst3::kResultOk) << what;
                EXPECT_EQ(stream.position(), state.size()) << what;
                // An empty name gives 216 bytes, and "Warm Bus" adds its 8 bytes to give 224. A
                // change to the chunk layout has to update this count.
                EXPECT_EQ(stream.position(), 216 + name.size()) << what;
                EXPECT_EQ(plain(kMix), 75.0) << what;
                EXPECT_EQ(plain(kDrive), 0.0) << what;
                EXPECT_EQ(savedChunk(plugin()).presetName, name) << what;
                ASSERT_TRUE(plugin().restoreState(saved));
            }
}

TEST_F(StateTest, AStateLargerThanAnyStateIsRefusedUnread) {
    // 2 << 20 is 2,097,152 name characters, which puts the chunk above 2 MiB. The restore must
    // fail and the saved bytes must stay equal to SetUp's.
    testsupport::StateChunkBuilder huge = other(std::string(2 << 20, 'x'));
    EXPECT_FALSE(plugin().restoreState(huge.componentState()));
    EXPECT_EQ(plugin().saveState(), saved);
}

// Names come back as valid UTF-8, each invalid sequence replaced by U+FFFD.
TEST_F(StateTest, PresetNamesAreMadeValidUtf8) {
    struct Case {
        std::string stored, restored;
    };
    // The expected names are as follows. Each of the two invalid bytes becomes its own U+FFFD. A
    // lead byte left at the end becomes one. The three bytes of an encoded surrogate become one. A
    // valid name that already holds U+FFFD passes unchanged.
    const Case cases[] = {
        {"\xff\xfe"
         "Bus",
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "Bus"},
        {"Caf\xC3", "Caf\xEF\xBF\xBD"},                            // cut inside a sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},                          // an encoded surrogate
        {"Ga\xC3\xA9l \xEF\xBF\xBD", "Ga\xC3\xA9l \xEF\xBF\xBD"},  // valid, with a real U+FFFD
    };
    // Each restore must succeed: an invalid name is repaired, not refused.
    for (const Case& c : cases) {
        ASSERT_TRUE(plugin().restoreState(other(c.stored).componentState()));
        EXPECT_EQ(savedChunk(plugin()).presetName, c.restored);
    }
}

// The host bypass is on only above one half, in the value, its text and on the audio thread.
TEST_F(PluginTest, TheHostBypassIsOnOnlyAboveOneHalf) {
    ASSERT_TRUE(plugin().startProcessing(48000.0, 64, true, 1, 1));
    std::vector<double> in(64, 0.25), out(64);
    double* inPtr[1] = {in.data()};
    double* outPtr[1] = {out.data()};
    // The set includes 0.5 itself and the next double above it, so the switch point is tested on
    // both sides: 0.5 is off and the smallest step above it is on.
    for (const double normalized : {0.0, 0.5, std::nextafter(0.5, 1.0), 1.0}) {
        const bool on = normalized > 0.5;
        controller().setParamNormalized(kHostBypass, normalized);
        EXPECT_EQ(controller().getParamNormalized(kHostBypass), on ? 1.0 : 0.0) << normalized;
        EXPECT_EQ(controller().normalizedParamToPlain(kHostBypass, normalized), on ? 1.0 : 0.0) << normalized;
        vst3::String128 text{};
        ASSERT_EQ(controller().getParamStringByValue(kHostBypass, normalized, text), vst3::kResultOk);
        EXPECT_EQ(framework::fromUtf16Field(text, 128), on ? "on" : "off") << normalized;

        // The controller is first set to the opposite state, so the automated change in the block
        // has to move it. Otherwise, a value that was already right would pass even if automation
        // were ignored.
        controller().setParamNormalized(kHostBypass, on ? 0.0 : 1.0);
        vsthost::ParameterChanges changes;
        // The change is at sample offset 0 of the 64-sample block.
        changes.add(kHostBypass, 0, normalized);
        ASSERT_EQ(plugin().process(inPtr, outPtr, 64, &changes), vst3::kResultOk);
        EXPECT_EQ(controller().getParamNormalized(kHostBypass), on ? 1.0 : 0.0) << "automated " << normalized;
    }
}

// kResultTrue means the layout is supported and is now the current one.
TEST_F(PluginTest, BusArrangementsAreAcceptedExactlyWhenTheyBecomeCurrent) {
    using vst3::SpeakerArrangement;
    const SpeakerArrangement mono = vst3::SpeakerArr::kMono, stereo = vst3::SpeakerArr::kStereo;
    const SpeakerArrangement stereoSurround = 0x30, stereoCenter = 0xC0, stereoSide = 0x600, stereoCLfe = 0xC;
    const SpeakerArrangement surround51 = 0x3F, empty = 0;
    struct Case {
        SpeakerArrangement in, out;
        bool accepted;
    };
    // Only mono-to-mono and stereo-to-stereo are expected to succeed. Every mixed, wider or empty
    // layout is refused.
    const Case cases[] = {
        {mono, mono, true},
        {stereo, stereo, true},
        {mono, stereo, false},
        {stereo, mono, false},
        {stereoSurround, stereoSurround, false},
        {stereoCenter, stereoCenter, false},
        {stereoSide, stereoSide, false},
        {stereoCLfe, stereoCLfe, false},
        {stereo, stereoSurround, false},
        {stereoSide, stereo, false},
        {surround51, surround51, false},
        {empty, empty, false},
        {mono, empty, false},
    };
    // Each case starts from both mono and stereo. The starting layout must be accepted first, so a
    // refusal can be checked against a known current layout.
    for (const SpeakerArrangement start : {mono, stereo})
        for (const Case& c : cases) {
            SpeakerArrangement in = start, out = start;
            ASSERT_EQ(plugin().processor().setBusArrangements(&in, 1, &out, 1), vst3::kResultTrue);
            in = c.in;
            out = c.out;
            const bool accepted = plugin().processor().setBusArrangements(&in, 1, &out, 1) == vst3::kResultTrue;
            EXPECT_EQ(accepted, c.accepted) << std::hex << c.in << " -> " << c.out;
            SpeakerArrangement currentIn = 0, currentOut = 0;
            ASSERT_EQ(plugin().processor().getBusArrangement(vst3::kInput, 0, currentIn), vst3::kResultOk);
            ASSERT_EQ(plugin().processor().getBusArrangement(vst3::kOutput, 0, currentOut), vst3::kResultOk);
            // This holds in both directions: an accepted layout must now be the current one, and a
            // refused one must not be.
            EXPECT_EQ(accepted, currentIn == c.in && currentOut == c.out) << std::hex << c.in << " -> " << c.out;
            if (!accepted) {
                EXPECT_EQ(currentIn, start) << "a refused layout keeps the current one";
                EXPECT_EQ(currentOut, start);
            }
        }
}

// An output bus without channels (null buffers) still takes the block's settings, runs no engine
// and reports no gain reduction; a bus that claims channels without buffers is refused.
TEST_F(PluginTest, BusesWithoutChannelsTakeTheSettingsAndStaySilent) {
    ASSERT_TRUE(plugin().startProcessing(44100.0, 128, false, 2, 2));
    // With loud input and a high Drive, the expected 0 dB of gain reduction checks that no engine
    // ran on a block whose output has no channels.
    setPlain(kDrive, 36.0);
    std::vector<float> left(128, 0.9f), right(128, 0.9f);
    float* in[2] = {left.data(), right.data()};
    // Zero-initialised, outBus has 0 channels and null buffers, as a host sends for a bus it does
    // not use.
    vst3::AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = in;
    vsthost::ParameterChanges changes;
    changes.add(kMix, 0, 0.4);
    vst3::ProcessData data = processData(vst3::kSample32, 128, &inBus, &outBus, &changes);
    ASSERT_EQ(plugin().processor().process(data), vst3::kResultOk);
    // The normalised 0.4 is expected back as a plain Mix of 40, even though nothing was written to
    // an output.
    EXPECT_DOUBLE_EQ(plain(kMix), 40.0);
    // The queried interface is released at the end of this block.
    auto* reduction = plugin().query<vst3::IGainReductionInfo>();
    ASSERT_NE(reduction, nullptr);
    EXPECT_EQ(reduction->getGainReductionValueInDb(), 0.0);
    reduction->release();

    // Two channels are claimed while channelBuffers32 stays null; the plug-in must refuse this
    // rather than write through null.
    outBus.numChannels = 2;  // but still no buffers
    EXPECT_EQ(plugin().processor().process(data), vst3::kInvalidArgument);
    // Here the second input buffer is null, and the output goes back to 0 channels, so the only
    // fault in this block is the missing input buffer.
    float* half[2] = {left.data(), nullptr};
    inBus.channelBuffers32 = half;
    outBus.numChannels = 0;
    EXPECT_EQ(plugin().processor().process(data), vst3::kInvalidArgument);
}

// Sizes that would make the plug-in allocate without bound are refused before anything is made.
TEST_F(PluginTest, AbsurdProcessingSetupsAreRefused) {
    struct Case {
        double rate;
        vst3::int32 block;
        bool accepted;
    };
    // 1 << 20 is 1,048,576 samples and is accepted; one sample more is refused. So are a negative
    // block and sample rates of 1e12 and 1e-300. A block of 0 at 8000 Hz is accepted.
    const Case cases[] = {
        {48000.0, 1 << 20, true},
        {48000.0, (1 << 20) + 1, false},
        {48000.0, std::numeric_limits<vst3::int32>::max(), false},
        {48000.0, -1, false},
        {1e12, 512, false},
        {1e-300, 512, false},
        {8000.0, 0, true},
    };
    for (const Case& c : cases) {
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, c.block, c.rate};
        EXPECT_EQ(plugin().processor().setupProcessing(setup) == vst3::kResultOk, c.accepted)
            << c.rate << " Hz, " << c.block;
    }
}

// After getTailSamples() samples of silence the output stays below a millionth of the input peak,
// whatever the models, order and rate.
TEST_F(PluginTest, TheTailCoversTheRingingOfEveryChain) {
    struct Case {
        double leftModel, order, colour;
        double rate;
    };
    const Case cases[] = {
        {0, 0, 0, 44100.0}, {1, 0, 0, 44100.0},  {0, 1, 0, 48000.0}, {1, 1, 1, 48000.0},
        {1, 0, 1, 96000.0}, {0, 1, 0, 192000.0}, {1, 1, 1, 22050.0},
    };
    // The first case's tail in seconds becomes the reference, and every later case must match it
    // within 1 ms. For example, 4410 samples at 44100 Hz would require 9600 ± 96 samples at 96000
    // Hz.
    double tailSeconds = 0.0;
    for (const Case& c : cases) {
        std::string error;
        // Each case gets a new instance, so no settings or ringing carry over from the case
        // before.
        auto instance = vsthost::Plugin::create(*module_, error);
        ASSERT_TRUE(instance) << error;
        auto set = [&](vst3::ParamID id, double value) {
            instance->controller().setParamNormalized(id, instance->controller().plainParamToNormalized(id, value));
        };
        set(kLeftModel, c.leftModel);
        set(kOrder, c.order);
        // All three XT colour switches take the same value in each case.
        for (const vst3::ParamID id : {kXtDistortion, kXtSaturation, kXtWarmth})
            set(id, c.colour);
        const int block = 512;
        ASSERT_TRUE(instance->startProcessing(c.rate, block, true, 2, 2));
        const auto tail = static_cast<int>(instance->processor().getTailSamples());
        if (tailSeconds == 0.0) tailSeconds = tail / c.rate;
        EXPECT_NEAR(tail / c.rate, tailSeconds, 1e-3) << "the same time at every rate, in samples: " << c.rate;

        // The fixed seed makes the noise, and so any failure, the same on every run.
        std::mt19937 noise(7);
        std::uniform_real_distribution<double> full(-1.0, 1.0);
        std::vector<double> left(block), right(block), outLeft(block), outRight(block);
        double* in[2] = {left.data(), right.data()};
        double* out[2] = {outLeft.data(), outRight.data()};
        // This is 0.3 s of noise in whole blocks, rounded down: at 44100 Hz, 13230 samples give 25
        // blocks of 512.
        const int noiseBlocks = static_cast<int>(0.3 * c.rate) / block;
        for (int b = 0; b < noiseBlocks; ++b) {
            for (int i = 0; i < block; ++i) {
                left[i] = full(noise);
                right[i] = full(noise);
            }
            ASSERT_EQ(instance->process(in, out, block, nullptr), vst3::kResultOk);
        }
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        double after = 0.0;
        // done counts the samples since the silence began. The loop runs past the tail by a
        // further 0.1 s, and its last block may overshoot by less than one block.
        for (int done = 0; done < tail + static_cast<int>(0.1 * c.rate); done += block) {
            ASSERT_EQ(instance->process(in, out, block, nullptr), vst3::kResultOk);
            // Only samples at index tail or later count toward the peak, taken over both channels.
            for (int i = 0; i < block; ++i)
                if (done + i >= tail) after = std::max({after, std::fabs(outLeft[i]), std::fabs(outRight[i])});
        }
        EXPECT_LT(after, 1e-6) << "model " << c.leftModel << ", order " << c.order << ", colour " << c.colour << ", "
                               << c.rate << " Hz";
    }
}
