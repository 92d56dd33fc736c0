// Meter ballistics with a controlled clock, meter messages, and what the meters draw.
#include "tests/support/EditorFixture.h"

#include "editor/GainReductionMeterControl.h"
#include "editor/LayoutEditor.h"
#include "editor/LevelMeterControl.h"
#include "framework/MeterSender.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace editor_test {

using testsupport::blendOver;
using testsupport::colorNear;
using testsupport::OpenEditorFixture;
namespace {

using Clock = editor::GainReductionMeterControl::Clock;
using std::chrono::milliseconds;

// Drives the meter with an explicit time_point, so decay and hold are measured in the 20 ms steps
// of ticks rather than in wall-clock time.
class ReductionMeterTest : public ::testing::Test {
protected:
    // The first rectangle is the control and the second its bar. They are the same rectangles as
    // the left stage's meter, whose bar 137..389 is probed in
    // ReductionBarGrowsFromTheRightAndLeavesAPeakMark.
    editor::GainReductionMeterControl meter{{127, 362, 399, 416}, {137, 386, 389, 398}, {}, {}, {}};
    Clock::time_point now = Clock::now();

    // A first update at now sets the time base, so the first tick measures exactly 20 ms.
    void SetUp() override { meter.update(0.f, now); }
    // Idle ticks every 20 ms, each bringing reductionDb.
    void ticks(int count, float reductionDb) {
        for (int i = 0; i < count; ++i) {
            now += milliseconds(20);
            meter.update(reductionDb, now);
        }
    }
};

TEST_F(ReductionMeterTest, BurstFallsAt30DbPerSecondWhileThePeakHolds) {
    ticks(1, 12.f);
    EXPECT_FLOAT_EQ(meter.reductionDb(), 12.f);
    // Falling at 30 dB per second, 0.2 s takes 12 dB down to 6, and the next 0.2 s takes it to 0.
    ticks(10, 0.f);  // 0.2 s
    EXPECT_NEAR(meter.reductionDb(), 6.f, 1e-3);
    ticks(10, 0.f);  // 0.4 s
    EXPECT_NEAR(meter.reductionDb(), 0.f, 1e-3);
    // The read-out shows the held peak rather than the falling value, with the Unicode minus sign
    // U+2212.
    EXPECT_EQ(meter.readOutText(), "\u221212.0 dB");
    // The burst came on the first tick, and 10 + 10 + 54 ticks later is 1.48 s, with the peak
    // still held. Two more ticks reach 1.52 s and release it, so the hold ends between those two
    // times.
    ticks(54, 0.f);  // 1.48 s after the burst
    EXPECT_FLOAT_EQ(meter.heldPeakDb(), 12.f);
    ticks(2, 0.f);  // 1.52 s
    EXPECT_FLOAT_EQ(meter.heldPeakDb(), 0.f);
    EXPECT_EQ(meter.readOutText(), "0.0 dB");
}

TEST_F(ReductionMeterTest, ALargerReductionRestartsTheHold) {
    ticks(1, 6.f);
    ticks(50, 0.f);
    // The 6 dB peak is 1.0 s old when 8 dB arrives. The hold then counts from the 8 dB peak, which
    // is still held 1.4 s later.
    ticks(1, 8.f);
    ticks(70, 0.f);  // 1.4 s after the new peak
    EXPECT_FLOAT_EQ(meter.heldPeakDb(), 8.f);
}

TEST_F(ReductionMeterTest, NonFiniteInputCountsAsNoReduction) {
    ticks(1, 3.f);
    // Infinity and NaN both count as no reduction. The value stays finite and never rises above
    // the 3 dB seen before.
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        ticks(1, bad);
        EXPECT_TRUE(std::isfinite(meter.reductionDb()));
        EXPECT_LE(meter.reductionDb(), 3.f);
    }
}

TEST_F(ReductionMeterTest, ALongPauseDecaysByOneSecondAtMost) {
    ticks(1, 40.f);
    // A 5 s gap decays only as if 1 s had passed: 40 − 30 = 10.
    now += std::chrono::seconds(5);
    meter.update(0.f, now);
    EXPECT_NEAR(meter.reductionDb(), 10.f, 1e-3);
    now -= std::chrono::seconds(1);  // a clock that went back counts as no time
    meter.update(0.f, now);
    EXPECT_NEAR(meter.reductionDb(), 10.f, 1e-3);
}

TEST_F(ReductionMeterTest, ReadOutShowsTheHeldPeakWithTheMinusSign) {
    const struct {
        float reduction;
        const char* text;
    } cases[] = {{0.04f, "0.0 dB"}, {0.05f, "\u22120.1 dB"}, {25.f, "\u221225.0 dB"}, {3.26f, "\u22123.3 dB"}};
    // The read-out rounds to one decimal: 0.04 shows 0.0 with no minus, while 0.05 shows −0.1 and
    // 3.26 shows −3.3. The minus sign appears only when the rounded value is not zero.
    for (const auto& c : cases) {
        // A fresh meter for each case keeps an earlier case's held peak from being the one shown.
        editor::GainReductionMeterControl fresh{{0, 0, 10, 10}, {0, 0, 10, 10}, {}, {}, {}};
        fresh.update(c.reduction, Clock::now());
        EXPECT_EQ(fresh.readOutText(), c.text) << c.reduction;
    }
}

// Level meters in the open editor, fed through meter messages like the plug-in's senders.
class LevelMeterTest : public OpenEditorFixture {
protected:
    editor::LevelMeterControl& inputMeter() {
        // A dynamic_cast to a reference throws std::bad_cast if the tagged control is of another
        // type, which fails the test.
        return dynamic_cast<editor::LevelMeterControl&>(*graphics->GetControlWithTag(editor::kTagInputMeter));
    }
};

TEST_F(LevelMeterTest, TrackSitsBesideTheScale) {
    // The input track is 180 units tall (148 to 328) and the output track 88.
    EXPECT_EQ(inputMeter().trackRect(), framework::IRECT(55, 148, 69, 328));
    auto& output = dynamic_cast<editor::LevelMeterControl&>(*graphics->GetControlWithTag(editor::kTagOutputMeter));
    EXPECT_EQ(output.trackRect(), framework::IRECT(651, 148, 665, 236));
}

TEST_F(LevelMeterTest, ReadOutAndBarFollowTheMessages) {
    const struct {
        float peak, average;
        const char* text;
        double bar;
    } cases[] = {
        {0.f, 0.f, "-inf", 0.0},
        {0.5f, 0.25f, "-6.0 dB", (20.0 * std::log10(0.25) + 60.0) / 60.0},
        {1.f, 1.f, "0.0 dB", 1.0},
        {4.f, 2.f, "0.0 dB", 1.0},  // above full scale looks like full scale
        {0.0011f, 0.0001f, "-59.2 dB", 0.0},
        {0.00099f, 0.f, "-inf", 0.0},
    };
    // The text follows the peak and the bar follows the average on a 60 dB scale. A peak of 0.5 is
    // −6.02 dB, shown as -6.0 dB. An average of 0.25 is −12.04 dB, so the bar is (60 − 12.04) / 60
    // ≈ 0.799. A peak of 0.0011 is −59.17 dB, still shown, while an average of 0.0001 is −80 dB
    // and gives a bar of 0. A peak of 0.00099 is −60.09 dB, below −60, so the text shows -inf.
    for (const auto& c : cases) {
        sendMeter(editor::kTagInputMeter, c.peak, c.average);
        EXPECT_EQ(inputMeter().readOutText(), c.text) << c.peak;
        EXPECT_NEAR(inputMeter().GetValue(), c.bar, 1e-5) << c.peak;
    }
}

TEST_F(LevelMeterTest, ShortOrForeignMessagesAreSilenceOrIgnored) {
    sendMeter(editor::kTagInputMeter, 0.5f, 0.5f);
    const char shortMessage[8] = {};
    // An 8-byte zeroed message with tag 0 is shorter than a MeterMessage. It is read as silence:
    // -inf and a bar of 0.
    graphics->SendControlMsgFromDelegate(editor::kTagInputMeter, 0, sizeof shortMessage, shortMessage);
    EXPECT_EQ(inputMeter().readOutText(), "-inf");
    EXPECT_EQ(inputMeter().GetValue(), 0.0);

    sendMeter(editor::kTagInputMeter, 0.5f, 0.5f);
    framework::MeterMessage other;
    other.levels[0] = {0.f, 0.f};
    other.channelCount = 1;
    // A full-size message under tag 7 changes nothing, so the -6.0 dB from the preceding sendMeter
    // stays.
    graphics->SendControlMsgFromDelegate(editor::kTagInputMeter, 7, static_cast<int>(sizeof other), &other);
    EXPECT_EQ(inputMeter().readOutText(), "-6.0 dB") << "another message tag is not a level";
}

TEST_F(LevelMeterTest, PeakMarkTurnsRedAtFullScale) {
    // The mark of a full-scale peak sits at the top of the input track (y 148).
    sendMeter(editor::kTagInputMeter, 1.f, 0.f);
    // A 180-unit track over 60 dB gives 3 units per dB, so a full-scale peak marks the top, y 148.
    // x 62 is the middle of the track from 55 to 69.
    const framework::IColor over = render().PixelAt(62, 148);
    EXPECT_GT(over.R, 150);
    EXPECT_LT(over.G, 120);
    // Half way (-30 dB) the mark is light grey, and the bar below it is the accent.
    sendMeter(editor::kTagInputMeter, std::pow(10.f, -30.f / 20.f), std::pow(10.f, -45.f / 20.f));
    const auto image = render();
    // A peak at −30 dB marks y 148 + 90 = 238. A −45 dB average puts the bar's top at 148 + 135 =
    // 283, so y 320 lies in the accent bar and y 270 shows only the translucent track.
    const framework::IColor mark = image.PixelAt(62, 238);
    EXPECT_GT(mark.G, 150);
    EXPECT_NEAR(mark.R, mark.G, 3);
    EXPECT_TRUE(colorNear(image.PixelAt(62, 320), {255, 21, 232, 121}));
    EXPECT_TRUE(colorNear(image.PixelAt(62, 270), blendOver({18, 250, 250, 250}, {255, 20, 20, 20})));
}

TEST_F(LevelMeterTest, ReductionBarGrowsFromTheRightAndLeavesAPeakMark) {
    // The KR-40 stage's bar: (137, 386, 389, 398), 252 wide; 20 dB fill it.
    auto& meter =
        dynamic_cast<editor::GainReductionMeterControl&>(*graphics->GetControlWithTag(editor::kTagLeftReductionMeter));
    constexpr framework::IColor kBackground{255, 31, 31, 31};
    // The fill is a translucent white, so it is compared blended over the bar's background.
    const framework::IColor fill = blendOver({235, 250, 250, 250}, kBackground);
    auto now = Clock::now();
    meter.update(0.f, now);
    // The bar grows from its right edge at 389, with 20 dB across 252 units giving 12.6 units per
    // dB. So 12 dB reaches 389 − 151.2 = 237.8, and 6 dB reaches 389 − 75.6 = 313.4.
    meter.update(12.f, now += milliseconds(20));
    auto image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(380, 392), fill));
    EXPECT_TRUE(colorNear(image.PixelAt(240, 392), fill));  // 12 dB reach x = 237.8
    EXPECT_TRUE(colorNear(image.PixelAt(230, 392), kBackground));

    meter.update(0.f, now += milliseconds(200));  // down to 6 dB, the peak stays at 12
    image = render();
    EXPECT_TRUE(colorNear(image.PixelAt(320, 392), fill));  // 6 dB reach x = 313.4
    EXPECT_TRUE(colorNear(image.PixelAt(300, 392), kBackground));
    // The fill has retreated to 313.4, but the 12 dB peak mark stays at about 237.8.
    EXPECT_TRUE(colorNear(image.PixelAt(237, 392), fill)) << "the 2-pixel peak mark";

    // 25 dB is more than full scale, so the fill reaches the bar's left edge at 137, and the probe
    // sits at 138.
    meter.update(25.f, now += milliseconds(20));
    EXPECT_TRUE(colorNear(render().PixelAt(138, 392), fill)) << "more than 20 dB fills the bar";
}

}  // namespace
}  // namespace editor_test
