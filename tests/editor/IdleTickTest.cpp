// The idle tick with the editor open: title, footer, re-layouts, meters.
#include "product/Identity.h"
#include "product/Parameters.h"
#include "tests/support/EditorFixture.h"

#include "editor/GainReductionMeterControl.h"
#include "editor/LayoutEditor.h"
#include "editor/LevelMeterControl.h"
#include "editor/StatusTexts.h"
#include "tools/host/VstHost.h"

#include <cmath>
#include <string>
#include <vector>

using enum product::ParamIndex;

namespace editor_test {

using testsupport::colorNear;
using testsupport::OpenEditorFixture;
namespace {

// The footer up to its auto-gain part, as the idle tick writes it for a plug-in without latency.
const std::string kFooterStart =
    std::string("Orvalline ") + product::kVersionText + " \u00B7 0 samples latency \u00B7 ";

class IdleTickTest : public OpenEditorFixture {
protected:
    // A missing control, or one that is not a text control, gives "<missing>", so the expectation
    // fails with a readable value instead of a null dereference.
    std::string textOf(int tag) {
        auto* text = dynamic_cast<framework::ITextControl*>(graphics->GetControlWithTag(tag));
        return text ? text->GetStr() : "<missing>";
    }
    // Stands in for the host's channel context, which the title and the DAW colour theme read.
    void sendTrack(const std::string& name, int index, uint32_t colour) {
        framework::ChannelContextInfo channel;
        channel.name = name;
        channel.index = index;
        channel.colour = colour;
        plugin.SetChannelContext(channel);
    }
    // Loud stereo blocks through the processing path, so both stages reduce gain and the meter
    // senders queue messages.
    void processLoudAudio() {
        constexpr int kFrames = 256;
        plugin.SetupProcessing(48000.0, kFrames);
        // 0.0654 rad per sample at 48 kHz is about 500 Hz, and 40 blocks of 256 frames are 10240
        // samples, about 0.21 s. Both input channels read the same buffer.
        std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
        for (int i = 0; i < kFrames; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                0.9f * std::sin(static_cast<float>(i) * 0.0654f);
        const float* inputs[] = {left.data(), right.data()};
        float* outputs[] = {outLeft.data(), outRight.data()};
        for (int block = 0; block < 40; ++block)
            plugin.ProcessHostBlock(inputs, 2, outputs, 2, kFrames);
    }
};

TEST_F(IdleTickTest, TitleShowsTheTrackOrTheProductName) {
    // With no channel context yet, the title falls back to the product name.
    plugin.OnIdle();
    EXPECT_EQ(textOf(editor::kTagTitle), "ORVALLINE");
    sendTrack("Bass", 7, 0);
    plugin.OnIdle();
    EXPECT_EQ(textOf(editor::kTagTitle), "#7: Bass");
    sendTrack("Drums", 7, 0);
    plugin.OnIdle();
    EXPECT_EQ(textOf(editor::kTagTitle), "#7: Drums");

    closeEditor();
    openEditor();
    EXPECT_EQ(textOf(editor::kTagTitle), "#7: Drums") << "a new layout starts from the label last shown";
}

TEST_F(IdleTickTest, FooterShowsVersionLatencyAndAutoGain) {
    plugin.OnIdle();
    // Auto gain is on by default at +0.0 dB. Turning it off replaces the figure with "off".
    EXPECT_EQ(textOf(editor::kTagFooter), kFooterStart + "auto gain +0.0 dB");
    setFromHost(kAutoGain, 0.0);
    plugin.OnIdle();
    EXPECT_EQ(textOf(editor::kTagFooter), kFooterStart + "auto gain off");
}

TEST(FooterText, RoundsToTenthsWithoutANegativeZero) {
    const struct {
        bool on;
        float gainDb;
        const char* ending;
    } cases[] = {
        {true, -0.04f, "auto gain +0.0 dB"}, {true, 0.f, "auto gain +0.0 dB"},   {true, 1.46f, "auto gain +1.5 dB"},
        {true, -3.25f, "auto gain -3.3 dB"}, {true, 12.f, "auto gain +12.0 dB"}, {false, 4.f, "auto gain off"},
    };
    // -0.04 rounds to zero and shows as +0.0, not -0.0. 1.46 gives +1.5, and -3.25 gives -3.3, so
    // a half rounds away from zero. With auto gain off, the gain figure is dropped.
    for (const auto& c : cases)
        EXPECT_EQ(editor::footerText("0.12.4", c.on, c.gainDb),
                  std::string("Orvalline 0.12.4 \u00B7 0 samples latency \u00B7 ") + c.ending)
            << c.gainDb;
}

TEST_F(IdleTickTest, SeveralTriggersBetweenTwoTicksRebuildOnce) {
    // The title control's address stands for the whole layout: a rebuild creates new controls, so
    // a changed address means a rebuild happened.
    const framework::IControl* before = graphics->GetControlWithTag(editor::kTagTitle);
    plugin.OnIdle();
    EXPECT_EQ(graphics->GetControlWithTag(editor::kTagTitle), before) << "nothing changed, nothing rebuilt";

    // The trigger is the change itself, so turning the order back still leaves a rebuild pending.
    // All three triggers, the theme included, fold into one rebuild at the next tick.
    setFromHost(kOrder, 1.0);
    setFromHost(kOrder, 0.0);  // back to the laid-out order: still rebuilt
    plugin.editor().setColourTheme(2);
    setFromHost(kLeftModel, 1.0);
    plugin.OnIdle();
    const framework::IControl* rebuilt = graphics->GetControlWithTag(editor::kTagTitle);
    EXPECT_NE(rebuilt, before);
    // A second tick with no new triggers keeps the same controls.
    plugin.OnIdle();
    EXPECT_EQ(graphics->GetControlWithTag(editor::kTagTitle), rebuilt);
    EXPECT_EQ(textOf(editor::kTagFooter).rfind(kFooterStart, 0), 0u) << "the footer is rewritten after a rebuild";
}

TEST_F(IdleTickTest, SettingTheSameOrderOrThemeDoesNotRebuild) {
    const framework::IControl* before = graphics->GetControlWithTag(editor::kTagTitle);
    // Writing the current order and theme again leaves nothing pending.
    setFromHost(kOrder, 0.0);
    plugin.editor().setColourTheme(plugin.editor().colourThemeIndex());
    plugin.OnIdle();
    EXPECT_EQ(graphics->GetControlWithTag(editor::kTagTitle), before);
}

TEST_F(IdleTickTest, DawColourFollowsTheTrackColourOnlyUnderThatTheme) {
    // Output at its top of 24 fills the value arc, so pixel (680, 372) shows the accent colour.
    setFromHost(kOutput, 24.0);  // the value arc at the right of "Output" shows the accent
    sendTrack("Keys", 2, 0xFF2080C0);
    plugin.OnIdle();
    // 0xFF2080C0 unpacks to 32, 128, 192, matched within the default tolerance.
    EXPECT_TRUE(colorNear(render().PixelAt(680, 372), {255, 0x20, 0x80, 0xC0}));

    sendTrack("Keys", 2, 0xFF0A0A0A);  // very dark: brought up to luminance 47
    plugin.OnIdle();
    EXPECT_TRUE(colorNear(render().PixelAt(680, 372), {255, 47, 47, 47}));

    // The tick right after the theme change runs its rebuild, so "before" is taken from the
    // rebuilt layout.
    plugin.editor().setColourTheme(1);
    plugin.OnIdle();
    const framework::IControl* before = graphics->GetControlWithTag(editor::kTagTitle);
    sendTrack("Keys", 2, 0xFF2080C0);
    plugin.OnIdle();
    EXPECT_EQ(graphics->GetControlWithTag(editor::kTagTitle), before) << "other themes ignore the track colour";
    EXPECT_TRUE(colorNear(render().PixelAt(680, 372), {255, 233, 21, 90}));
}

TEST_F(IdleTickTest, MetersReceiveLevelsAndTakeTheReductionPeaks) {
    // Drive and peak reduction are set high enough that both stages reduce gain on the 0.9 sine.
    setFromHost(kDrive, 36.0);
    setFromHost(kPeakReduction, 10.0);
    processLoudAudio();
    plugin.OnIdle();

    auto& input = dynamic_cast<editor::LevelMeterControl&>(*graphics->GetControlWithTag(editor::kTagInputMeter));
    EXPECT_NE(input.readOutText(), "-inf");
    auto& left =
        dynamic_cast<editor::GainReductionMeterControl&>(*graphics->GetControlWithTag(editor::kTagLeftReductionMeter));
    auto& kr2b =
        dynamic_cast<editor::GainReductionMeterControl&>(*graphics->GetControlWithTag(editor::kTagKr2bReductionMeter));
    EXPECT_GT(left.heldPeakDb(), 1.f);
    EXPECT_GT(kr2b.heldPeakDb(), 1.f);
    // A read after the tick gives 0, which shows the tick took the peak that the meter now holds.
    EXPECT_EQ(plugin.takeLeftStagePeakDb(), 0.f) << "the tick emptied the cell";
    EXPECT_EQ(plugin.takeKr2bPeakDb(), 0.f);
}

// The KEY pill names where the detectors listen, and whether the key brings anything: the meters
// show what a key causes, here a loud key on a quiet main input.
TEST_F(IdleTickTest, KeyPillTooltipFollowsTheKeyAndItsSignal) {
    // Blocks of 480 frames at 48 kHz last 10 ms, so the block counts below are in tens of
    // milliseconds.
    constexpr int kFrames = 480;
    plugin.SetupProcessing(48000.0, kFrames);
    std::vector<float> quiet(kFrames), loud(kFrames), out(2 * kFrames), silence(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        quiet[static_cast<size_t>(i)] = 0.01f * std::sin(static_cast<float>(i) * 0.05f);
        loud[static_cast<size_t>(i)] = 0.9f * std::sin(static_cast<float>(i) * 0.01f);
    }
    const float* inputs[] = {quiet.data(), quiet.data()};
    // One buffer of 2 * 480 floats serves both output channels, split into halves.
    float* outputs[] = {out.data(), out.data() + kFrames};
    const float* loudKey[] = {loud.data()};
    const float* silentKey[] = {silence.data(), silence.data()};
    const auto tooltip = [&] {
        plugin.OnIdle();
        return graphics->GetControlWithTag(editor::kTagKeyPill)->GetTooltip();
    };
    EXPECT_EQ(tooltip(), "key: internal");

    setFromHost(kDrive, 24.0);
    // The external key is selected, but this block passes no key buffers, so the pill reports no
    // signal.
    setFromHost(kKey, 1.0);
    plugin.ProcessHostBlock(inputs, 2, outputs, 2, kFrames);
    EXPECT_EQ(tooltip(), "key: external \u2014 no signal");
    for (int block = 0; block < 40; ++block)
        plugin.ProcessHostBlock(inputs, 2, outputs, 2, kFrames, loudKey, 1);
    EXPECT_EQ(tooltip(), "key: external");
    auto& left =
        dynamic_cast<editor::GainReductionMeterControl&>(*graphics->GetControlWithTag(editor::kTagLeftReductionMeter));
    // The reduction comes from the key, because the main input alone is far quieter.
    EXPECT_GT(left.heldPeakDb(), 6.f);
    // A connected key stays "heard" through a second of silence, then counts as silent.
    for (int block = 0; block < 99; ++block)
        plugin.ProcessHostBlock(inputs, 2, outputs, 2, kFrames, silentKey, 2);
    // 99 silent blocks are 990 ms, still inside the hold.
    EXPECT_EQ(tooltip(), "key: external");
    for (int block = 0; block < 2; ++block)
        plugin.ProcessHostBlock(inputs, 2, outputs, 2, kFrames, silentKey, 2);
    // Two more blocks make 1010 ms, past the one second.
    EXPECT_EQ(tooltip(), "key: external \u2014 no signal");
}

TEST_F(IdleTickTest, WithoutAnEditorThePeaksWaitForIt) {
    // With the editor closed, the tick has no meter to hand the peak to, so the cell keeps it for
    // the next take.
    closeEditor();
    setFromHost(kDrive, 36.0);
    processLoudAudio();
    plugin.OnIdle();
    EXPECT_GT(plugin.takeLeftStagePeakDb(), 1.f);
}

}  // namespace
}  // namespace editor_test
