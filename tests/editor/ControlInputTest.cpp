// Simulated mouse and keyboard on the editor's controls, checked on the parameters and on the
// edits the host is told about.
#include "product/Parameters.h"
#include "tests/support/EditorFixture.h"
#include "tools/host/VstHost.h"

#include "editor/ModelSwitchControl.h"
#include "editor/RatioButtonsControl.h"
#include "editor/RingKnobControl.h"
#include "editor/ValueEntryControl.h"

#include <string>
#include <vector>

using enum product::ParamIndex;

namespace editor_test {

using testsupport::OpenEditorFixture;
namespace {

using framework::IKeyPress;
using framework::IMouseMod;

// The KR-40 "Attack" knob: centre (263, 264), diameter 64, widget side s = 58.88.
constexpr float kAttackX = 263.f, kAttackY = 264.f, kAttackSide = 58.88f;

class ControlInputTest : public OpenEditorFixture {
protected:
    // Sends the keys in order, one OnKeyDown each, so a field receives its entry character by
    // character.
    void type(const std::vector<IKeyPress>& keys) {
        for (const IKeyPress& key : keys)
            graphics->OnKeyDown(key);
    }
    static IKeyPress characterKey(const std::string& text) { return {IKeyPress::Key::Character, text, false, false}; }
    static IKeyPress enter() { return {IKeyPress::Key::Enter, "", false, false}; }
};

TEST_F(ControlInputTest, DragOfTwiceTheWidgetSideSweepsTheKnobAsOneEdit) {
    // Attack spans 1 to 7, so a drag of 2s covers all 6 units. A drag of s gives 1 + 3 = 4, 4s
    // stops at 7, and with Ctrl or Shift 2s moves a tenth of the range, 1 + 0.6 = 1.6.
    const struct {
        IMouseMod mod;
        float distance;
        double expected;
    } cases[] = {
        {{.L = true}, 2.f * kAttackSide, 7.0},             // the whole range, 1..7
        {{.L = true}, kAttackSide, 4.0},                   // half of it
        {{.L = true}, 4.f * kAttackSide, 7.0},             // limited at the top
        {{.L = true, .C = true}, 2.f * kAttackSide, 1.6},  // Ctrl: ten times finer
        {{.L = true, .S = true}, 2.f * kAttackSide, 1.6},  // Shift as well
    };
    for (const auto& c : cases) {
        setFromHost(kAttack, 1.0);
        // Cleared after the host write, so the log holds only the drag's edits.
        handler.edits.clear();
        drag(kAttackX, kAttackY, 0.f, -c.distance, 10, c.mod);
        EXPECT_NEAR(value(kAttack), c.expected, 1e-3) << "distance " << c.distance;
        const std::vector<std::string> log = handler.log();
        // A whole gesture is one host edit: a single begin first, the end last, and at least one
        // entry between them.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.front(), "begin 3");
        EXPECT_EQ(log.back(), "end 3");
        EXPECT_EQ(std::count(log.begin(), log.end(), "begin 3"), 1);
    }
    setFromHost(kAttack, 7.0);
    drag(kAttackX, kAttackY, 0.f, 2.f * kAttackSide, 10);
    EXPECT_NEAR(value(kAttack), 1.0, 1e-3) << "dragging down turns it back";
}

TEST_F(ControlInputTest, WheelStepsAndDoubleClickDefault) {
    setFromHost(kAttack, 1.0);
    // One notch moves a hundredth of the 6-unit range, +0.06. With Ctrl a notch moves a
    // thousandth, bringing the total to 0.011 of the range. Shift steps a thousandth too, so two
    // notches down leave 0.009.
    graphics->OnMouseWheel(kAttackX, kAttackY, {}, 1.f);
    EXPECT_NEAR(value(kAttack), 1.0 + 0.01 * 6.0, 1e-9);
    graphics->OnMouseWheel(kAttackX, kAttackY, {.C = true}, 1.f);
    EXPECT_NEAR(value(kAttack), 1.0 + 0.011 * 6.0, 1e-9);
    graphics->OnMouseWheel(kAttackX, kAttackY, {.S = true}, -2.f);
    EXPECT_NEAR(value(kAttack), 1.0 + 0.009 * 6.0, 1e-9);

    // A double-click returns Attack to its default of 5.
    graphics->OnMouseDblClick(kAttackX, kAttackY, {.L = true});
    EXPECT_DOUBLE_EQ(value(kAttack), 5.0);
}

TEST_F(ControlInputTest, DraggingAKnobUpdatesItsValueReadOut) {
    auto* readOut = controlOn<editor::ValueEntryControl>(kAttack);
    ASSERT_NE(readOut, nullptr);
    setFromHost(kAttack, 1.0);
    EXPECT_EQ(readOut->valueText(), "1.0 ");
    // No idle tick runs between the drag and the check, so the read-out must follow the parameter
    // during the gesture itself.
    drag(kAttackX, kAttackY, 0.f, -2.f * kAttackSide, 4);
    EXPECT_EQ(readOut->valueText(), "7.0 ");
}

TEST_F(ControlInputTest, TypedValuesAreReadAsNumbersWithTheirUnit) {
    // The "Output" read-out: (598, 422, 718, 436).
    constexpr float kFieldX = 658.f, kFieldY = 429.f;
    // Output starts at 1.5 in every case, so an expected 1.5 marks a rejected entry. The accepted
    // entries include a comma as decimal separator, the dB unit after a space, and 99, which is
    // held to the top of 24.
    const struct {
        std::vector<std::string> typed;
        double expected;
    } cases[] = {
        {{"\u2212", "6"}, -6.0},  // the true minus sign
        {{"-", "6"}, -6.0},
        {{"3", ",", "5", " ", "d", "B"}, 3.5},
        {{"9", "9"}, 24.0},                     // limited to the range
        {{"a", "b", "c"}, 1.5},                 // no number: unchanged
        {{"3", " ", "d", "B", " ", "x"}, 1.5},  // text after the unit: unchanged
        {{"1", "e", "1"}, 1.5},                 // an exponent: unchanged
        {{"3", " ", "%"}, 1.5},                 // another parameter's unit: unchanged
    };
    for (const auto& c : cases) {
        setFromHost(kOutput, 1.5);
        handler.edits.clear();
        // The click on the field centre, (598+718)/2 = 658 and (422+436)/2 = 429, opens its text
        // field, and the Enter below commits it.
        click(kFieldX, kFieldY);
        for (const std::string& character : c.typed)
            type({characterKey(character)});
        type({enter()});
        EXPECT_DOUBLE_EQ(value(kOutput), c.expected);
        // An accepted entry is exactly one begin, perform and end for parameter 9. A rejected one
        // tells the host nothing.
        if (c.expected != 1.5)
            EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin 9", "perform 9", "end 9"}));
        else
            EXPECT_TRUE(handler.log().empty());
    }
    // The last case is rejected, so the read-out still shows 1.5, with an explicit plus sign and
    // the unit.
    auto* readOut = controlOn<editor::ValueEntryControl>(kOutput);
    ASSERT_NE(readOut, nullptr);
    EXPECT_EQ(readOut->valueText(), "+1.5 dB");
}

TEST_F(ControlInputTest, RatioButtonsWriteTheirOwnValues) {
    // Buttons 44 wide with gaps of 6 from x = 137; the row is y 164..190.
    const auto buttonX = [](int i) { return 137.f + 50.f * static_cast<float>(i) + 22.f; };
    // The centre of button i is 137 + 50i + 22, so 159 for the first and 359 for the fifth. The
    // plain ratio row writes each button's position as its value.
    for (int i = 0; i < 5; ++i) {
        click(buttonX(i), 177.f);
        EXPECT_EQ(value(kRatio), i);
    }
    // Switching the left stage's model and running the tick rebuilds the row with the XT ratios,
    // whose values do not follow button order.
    setFromHost(kLeftModel, 1.0);
    plugin.OnIdle();
    const int xtValues[] = {4, 0, 1, 2, 3};  // "2", "4", "6", "10", "NUKE"
    for (int i = 0; i < 5; ++i) {
        click(buttonX(i), 177.f);
        EXPECT_EQ(value(kXtRatio), xtValues[i]) << "button " << i;
    }
    setFromHost(kXtRatio, 1.0);
    // 159 + 24 = 183 lies in the gap from 181 to 187 between the first two buttons.
    click(buttonX(0) + 24.f, 177.f);
    EXPECT_EQ(value(kXtRatio), 1.0) << "a click in a gap does nothing";
}

TEST_F(ControlInputTest, SwapButtonFlipsOrderAndFollowsTheRebuild) {
    // The swap button sits here in the default order. The tick's rebuild then moves it, so the
    // second click must go to its new place to flip the order back.
    click(413.5f, 276.f);
    EXPECT_EQ(value(kOrder), 1.0);
    plugin.OnIdle();
    click(325.5f, 276.f);
    EXPECT_EQ(value(kOrder), 0.0);
}

TEST_F(ControlInputTest, PillsToggleTheirParameter) {
    // The global bypass pill, which toggles on each click at the same spot.
    click(643.f, 62.f);
    EXPECT_EQ(value(kBypass), 1.0);
    click(643.f, 62.f);
    EXPECT_EQ(value(kBypass), 0.0);
    click(113.f + 237.f, 122.f);  // the left stage's bypass pill
    EXPECT_EQ(value(kLeftBypass), 1.0);
}

TEST_F(ControlInputTest, ModelSwitchSelectsTheDimWordOnly) {
    auto* modelSwitch = controlOn<editor::ModelSwitchControl>(kLeftModel);
    ASSERT_NE(modelSwitch, nullptr);
    click(140.f, 121.f);
    EXPECT_EQ(value(kLeftModel), 0.0) << "before the first draw nothing is hit";

    // Drawing once gives hitLabel its word geometry. The scan then walks left from x = 313 one
    // pixel at a time and stops at the first point inside word 1, the XT label.
    render();
    float xtX = 0.f;
    for (float x = 313.f; x > 137.f && xtX == 0.f; x -= 1.f)
        if (modelSwitch->hitLabel(x, 121.f) == 1) xtX = x;
    ASSERT_GT(xtX, 0.f);
    click(140.f, 121.f);
    EXPECT_EQ(value(kLeftModel), 0.0) << "the selected word";
    click(xtX, 121.f);
    EXPECT_EQ(value(kLeftModel), 1.0);
}

TEST_F(ControlInputTest, ModelSwitchRaisesTheDimWordUnderTheMouse) {
    auto* modelSwitch = controlOn<editor::ModelSwitchControl>(kLeftModel);
    ASSERT_NE(modelSwitch, nullptr);
    // The brightness of the pixels of one word, found by the control's own hit test.
    const auto wordBrightness = [&](int word) {
        // Each call renders again, so the sum reflects the hover state at that moment. Only the
        // green channel of pixels whose centre falls in the word's hit area is added.
        const auto image = render();
        long sum = 0;
        for (int y = 108; y < 134; ++y)
            for (int x = 137; x < 313; ++x)
                if (modelSwitch->hitLabel(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) == word)
                    sum += image.PixelAt(x, y).G;
        return sum;
    };
    const long dimXt = wordBrightness(1);
    const long brightKr40 = wordBrightness(0);
    // Hovering the word that is already selected must leave both words exactly as they were drawn.
    graphics->OnMouseMove(140.f, 121.f, {});  // over the selected word
    EXPECT_EQ(wordBrightness(0), brightKr40);
    EXPECT_EQ(wordBrightness(1), dimXt);
    float xtX = 0.f;
    for (float x = 313.f; x > 137.f && xtX == 0.f; x -= 1.f)
        if (modelSwitch->hitLabel(x, 121.f) == 1) xtX = x;
    graphics->OnMouseMove(xtX, 121.f, {});
    // The bound asks for at least 50% more green than the dim sum.
    EXPECT_GT(wordBrightness(1), dimXt + dimXt / 2) << "alpha 82 raised to 179";
    // Moving well off the switch returns the XT word to its dim brightness.
    graphics->OnMouseMove(400.f, 300.f, {});
    EXPECT_EQ(wordBrightness(1), dimXt);
}

TEST_F(ControlInputTest, ARatioRowOfOneButtonIgnoresClicks) {
    // One button leaves no step between values (value index / (n - 1)); the row stays inert.
    auto* single = graphics->Attach(std::make_unique<editor::RatioButtonsControl>(
        framework::IRECT(20, 460, 64, 470), kRatio, std::vector<editor::RatioButtonsControl::Item>{{"4", 44.f, -1}},
        framework::IText{}, framework::IColor{}, 6.f));
    // The host's value 3 lies outside the row's single item. The click must neither move it nor
    // send an edit, and the row still reports its only button as selected.
    setFromHost(kRatio, 3.0);
    click(30.f, 465.f);
    EXPECT_EQ(value(kRatio), 3.0);
    EXPECT_EQ(single->selectedValueIndex(), 0);
    EXPECT_TRUE(handler.log().empty());
}

}  // namespace
}  // namespace editor_test
