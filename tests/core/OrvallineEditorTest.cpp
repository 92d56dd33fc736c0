// Orvalline with an editor context that has no window: sizing, the state's logical size, the
// stage shades and the meter data the driver sends.
#include "core/Orvalline.h"
#include "editor/LayoutEditor.h"
#include "framework/graphics/IGraphics.h"
#include "product/Parameters.h"
#include "tests/support/HostEditRecorder.h"
#include "tests/support/StateChunkBuilder.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using enum product::ParamIndex;

namespace {

// Records the meter messages that reach its tag.
class MeterProbe final : public framework::IControl {
public:
    // A drawless 10×10 control whose only job is to collect the meter messages that reach its tag.
    MeterProbe() : IControl(framework::IRECT(0.f, 0.f, 10.f, 10.f)) {}
    void Draw(framework::Canvas&) override {}
    // The size check comes before the copy, so a message of any other size fails the test instead
    // of being read as a MeterMessage.
    void OnMsgFromDelegate(int, int dataSize, const void* data) override {
        ASSERT_EQ(dataSize, static_cast<int>(sizeof(framework::MeterMessage)));
        messages.push_back(*static_cast<const framework::MeterMessage*>(data));
    }
    // This returns the largest first-level peak over all recorded messages, or 0 if none arrived.
    float largestPeak() const {
        float peak = 0.f;
        for (const auto& m : messages)
            peak = std::max(peak, m.levels[0].peak);
        return peak;
    }
    std::vector<framework::MeterMessage> messages;
};

// A drawless control that the tests attach under a shade's group name, so they can read whether it
// is hidden.
class Shade final : public framework::IControl {
public:
    Shade() : IControl(framework::IRECT(0.f, 0.f, 10.f, 10.f)) {}
    void Draw(framework::Canvas&) override {}
};

class OrvallineEditorTest : public ::testing::Test {
protected:
    // This detaches any editor a test left attached, so the plug-in keeps no pointer to graphics
    // the test has already destroyed.
    void TearDown() override { plugin.SetUI(nullptr); }
    // The caller owns the returned graphics and must keep them alive while they are attached
    // through SetUI.
    std::unique_ptr<framework::IGraphics> open() {
        auto graphics = plugin.CreateGraphics();
        plugin.SetUI(graphics.get());
        return graphics;
    }
    // If the chunk fails to parse, a default chunk is returned, so the field checks fail instead
    // of dereferencing an empty optional.
    presets::StateChunk savedChunk() {
        framework::ByteChunk chunk;
        EXPECT_TRUE(plugin.SerializeState(chunk));
        std::vector<uint8_t> bytes(chunk.data(), chunk.data() + chunk.size());
        return testsupport::readStateChunk(bytes).value_or(presets::StateChunk{});
    }
    // This feeds chunkBytes, not the component state, to UnserializeState from position 0; a
    // positive return counts as success.
    bool restore(const testsupport::StateChunkBuilder& state) {
        const std::vector<uint8_t> bytes = state.chunkBytes();
        const framework::ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
        return plugin.UnserializeState(chunk, 0) > 0;
    }
    core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
};

}  // namespace

TEST_F(OrvallineEditorTest, HostResizeRescalesTheEditorAndTheNextEditorOpensAtThatScale) {
    auto graphics = open();
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.0f);
    plugin.OnHostResize(1080, 762);
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.5f);
    EXPECT_EQ(plugin.EditorWidth(), 1080);
    EXPECT_EQ(plugin.EditorHeight(), 762);

    const presets::StateChunk saved = savedChunk();
    EXPECT_EQ(saved.editorWidth, 1080) << "an open editor at draw scale 1.5 writes its logical size";
    EXPECT_EQ(saved.editorHeight, 762);

    // The editor is closed and a new one is opened; it must come up at the remembered 1.5 scale,
    // not at 1.0.
    plugin.SetUI(nullptr);
    graphics = open();
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.5f);
}

TEST_F(OrvallineEditorTest, ATinyScaleChangeKeepsTheEditorButStoresTheSize) {
    auto graphics = open();
    graphics->SetScreenScale(2.0f);
    // With a screen scale of 2, 1440×1016 is 720×508 logical, so the draw scale is still 1.0.
    plugin.OnHostResize(1440, 1016);
    ASSERT_FLOAT_EQ(graphics->GetDrawScale(), 1.0f);
    // 1441 / 1440 is about 1.0007, too small a step to rebuild the editor, yet the new width and
    // height must still be stored.
    plugin.OnHostResize(1441, 1017);  // draw scale 1.0007
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.0f);
    EXPECT_EQ(plugin.EditorWidth(), 1441);
    EXPECT_EQ(plugin.EditorHeight(), 1017);
    EXPECT_FLOAT_EQ(plugin.editor().screenScale(), 2.0f);

    // A 3000×3000 request comes back as 2880×2032, which is 1440×1016 times the screen scale of 2.
    int width = 3000, height = 3000;
    EXPECT_FALSE(plugin.OnEditorSizeConstraint(width, height));
    EXPECT_EQ(width, 2880) << "the maximum grows with the editor's screen scale";
    EXPECT_EQ(height, 2032);
}

TEST_F(OrvallineEditorTest, StageBypassesShowTheirShades) {
    auto graphics = open();
    auto* left = graphics->AttachControl(std::make_unique<Shade>(), framework::kNoTag, "kr40-shade");
    auto* right = graphics->AttachControl(std::make_unique<Shade>(), framework::kNoTag, "kr2b-shade");
    left->Hide(true);
    right->Hide(true);
    // Each bypass shows only its own shade: the left bypass shows "kr40-shade" and the KR-2B
    // bypass shows "kr2b-shade".
    plugin.SetParamFromHost(kLeftBypass, 1.0);
    EXPECT_FALSE(left->IsHidden());
    EXPECT_TRUE(right->IsHidden());
    plugin.SetParamFromHost(kKr2bBypass, 1.0);
    EXPECT_FALSE(right->IsHidden());
    plugin.SetParamFromHost(kLeftBypass, 0.0);
    EXPECT_TRUE(left->IsHidden());
}

TEST_F(OrvallineEditorTest, InputMeterIsFedTheMonoMixWithTheInputGain) {
    struct Case {
        int channels;
        double inputDb;
        bool bypass;
        double expectedPeak;
    };
    // Constant input: left 0.2, right 0.4.
    const Case cases[] = {
        {2, 6.0, false, 0.3 * std::pow(10.0, 6.0 / 20.0)},
        {2, 6.0, true, 0.3},   // the engine bypasses by itself; the meter sees no gain
        {1, 0.0, false, 0.2},  // mono at 0 dB: the channel itself
    };
    for (const Case& c : cases) {
        // A fresh instance for each case means the probes hold only that case's messages.
        core::Orvalline instance{core::Orvalline::UpdateWorkerStart::Off};
        auto graphics = instance.CreateGraphics();
        instance.SetUI(graphics.get());
        auto* input =
            static_cast<MeterProbe*>(graphics->AttachControl(std::make_unique<MeterProbe>(), editor::kTagInputMeter));
        auto* output =
            static_cast<MeterProbe*>(graphics->AttachControl(std::make_unique<MeterProbe>(), editor::kTagOutputMeter));
        instance.GetParam(kInput).set(c.inputDb);
        instance.GetParam(kBypass).set(c.bypass ? 1.0 : 0.0);
        instance.SetupProcessing(48000.0, 256);
        std::vector<double> left(256), right(256);
        double* in[2] = {left.data(), right.data()};
        std::vector<double> outLeft(256), outRight(256);
        double* out[2] = {outLeft.data(), outRight.data()};
        // Four blocks of 256 samples each, with the input refilled before every block.
        for (int block = 0; block < 4; ++block) {
            std::fill(left.begin(), left.end(), 0.2);
            std::fill(right.begin(), right.end(), 0.4);
            instance.ProcessHostBlock(in, c.channels, out, c.channels, 256);
        }
        // The idle tick is where the probes receive the messages checked below.
        instance.RunIdleTick();
        EXPECT_NEAR(input->largestPeak(), c.expectedPeak, 1e-6) << c.channels << " ch, " << c.inputDb << " dB";
        EXPECT_FALSE(output->messages.empty());
        // The first message sent to the input probe must carry the input meter's tag.
        EXPECT_EQ(input->messages.front().controlTag, editor::kTagInputMeter);
        instance.SetUI(nullptr);
    }
}

namespace {

class Knob final : public framework::IControl {
public:
    explicit Knob(int paramIdx) : IControl(framework::IRECT(0.f, 0.f, 10.f, 10.f), paramIdx) {}
    void Draw(framework::Canvas&) override {}
};

}  // namespace

TEST_F(OrvallineEditorTest, AutomationFromTheAudioThreadReachesTheEditorOnTheNextTick) {
    auto graphics = open();
    auto* mix = graphics->AttachControl(std::make_unique<Knob>(kMix));
    // A plain Mix of 30 appears on the knob as the normalised 0.3, but only once the idle tick has
    // run.
    plugin.SetParamFromProcessor(kMix, 30.0);
    EXPECT_NE(mix->GetValue(), 0.3) << "nothing reaches the editor from the audio thread directly";
    plugin.RunIdleTick();
    EXPECT_DOUBLE_EQ(mix->GetValue(), 0.3);
}

TEST_F(OrvallineEditorTest, EditorGesturesReachTheHostAsOneEdit) {
    testsupport::HostEditRecorder host;
    plugin.SetHostEdits(&host);
    plugin.BeginInformHostOfParamChange(kRatio);
    // The editor sends a normalised 0.6; the host's perform edit and the parameter both hold 2.0,
    // the value after the constraint, not 0.6.
    plugin.SendParameterValueFromUI(kRatio, 0.6);
    plugin.EndInformHostOfParamChange(kRatio);
    // The recorder is detached before it goes out of scope at the end of the test.
    plugin.SetHostEdits(nullptr);
    ASSERT_EQ(host.edits.size(), 3u);
    EXPECT_EQ(host.edits[0].kind, testsupport::HostEditRecorder::Edit::Kind::Begin);
    EXPECT_EQ(host.edits[1].kind, testsupport::HostEditRecorder::Edit::Kind::Perform);
    EXPECT_DOUBLE_EQ(host.edits[1].value, 2.0) << "the host hears the constrained value (\"12\")";
    EXPECT_EQ(host.edits[2].kind, testsupport::HostEditRecorder::Edit::Kind::End);
    EXPECT_EQ(plugin.GetParam(kRatio).value(), 2.0);
}

// A host may restore on any thread while the editor is open: the restore itself touches no editor
// object, and the next idle tick (UI thread) shows the values, the shades and the new layout.
TEST_F(OrvallineEditorTest, ARestoreReachesTheOpenEditorOnlyThroughTheNextTick) {
    auto graphics = open();
    auto* mix = graphics->AttachControl(std::make_unique<Knob>(kMix));
    auto* shade = graphics->AttachControl(std::make_unique<Shade>(), framework::kNoTag, "kr40-shade");
    shade->Hide(true);
    const float drawScale = graphics->GetDrawScale();

    // Every field in this state differs from the editor's current one: the theme, the size, Mix at
    // 25 and the left bypass on.
    testsupport::StateChunkBuilder state;
    state.chunk.colourTheme = 2;
    state.chunk.editorWidth = 1080;
    state.chunk.editorHeight = 762;
    state.chunk.values.assign(22, 0.0);
    state.chunk.values[kMix] = 25.0;
    state.chunk.values[kLeftBypass] = 1.0;
    ASSERT_TRUE(restore(state));
    // Right after the restore, the knob and the shade are still untouched; only the relayout
    // request is set.
    EXPECT_NE(mix->GetValue(), 0.25);
    EXPECT_TRUE(shade->IsHidden());
    EXPECT_TRUE(plugin.editor().relayoutRequested()) << "the theme changed; the tick rebuilds";

    // The tick clears the relayout request. The restored width of 1080 is recorded, but the open
    // editor keeps its draw scale, and a save still writes its 720.
    plugin.RunIdleTick();
    EXPECT_FALSE(plugin.editor().relayoutRequested());
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), drawScale) << "a restore does not resize an open editor";
    EXPECT_EQ(plugin.editor().restoredEditorWidth(), 1080);
    EXPECT_EQ(savedChunk().editorWidth, 720) << "the open editor's size is what a save records";
}

// With no editor open, the restored size is what the next save records and where the next editor
// opens, even before a tick; absurd sizes saturate at the largest window instead of overflowing.
TEST_F(OrvallineEditorTest, ARestoredSizeIsRecordedAndOpensTheNextEditor) {
    struct Case {
        int32_t width, height;
        int expectedWidth, expectedHeight;
        float drawScale;
    };
    const Case cases[] = {
        {1080, 762, 1080, 762, 1.5f},
        {0x7FFFFFFF, 0x5A5A5A5A, 1440, 1016, 2.0f},  // aspect ratio within a hundredth: kept, then clamped
        {567, 400, 567, 400, 567.f / 720.f},
    };
    for (const Case& c : cases) {
        testsupport::StateChunkBuilder state;
        state.chunk.editorWidth = c.width;
        state.chunk.editorHeight = c.height;
        state.chunk.values.assign(22, 0.0);
        ASSERT_TRUE(restore(state)) << c.width;
        EXPECT_EQ(savedChunk().editorWidth, c.expectedWidth) << c.width;
        EXPECT_EQ(savedChunk().editorHeight, c.expectedHeight) << c.width;
        // The editor is opened with no tick since the restore, so the restored size alone must set
        // its draw scale.
        auto graphics = open();
        EXPECT_NEAR(graphics->GetDrawScale(), c.drawScale, 1e-3) << c.width;
        // The editor is detached before the next case, so that case's restore also happens with no
        // editor open.
        plugin.SetUI(nullptr);
    }
}
