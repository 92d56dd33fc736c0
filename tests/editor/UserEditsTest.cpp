// Undo and redo of the user's gestures and the A/B slots, on a real instance with its editor
// open: the gestures as a user makes them, host automation between them, the keys, the arrows,
// the toggle, the host's view of the edits and the state that carries the slots.
#include "editor/HistoryButtonsControl.h"
#include "editor/PillToggleControl.h"
#include "editor/PresetBarControl.h"
#include "editor/RingKnobControl.h"
#include "editor/SlotToggleControl.h"
#include "editor/ValueEntryControl.h"
#include "product/ControlTags.h"
#include "product/Parameters.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/StateChunkBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

using enum product::ParamIndex;

namespace {

using editor::HistoryButtonsControl;
using editor::SlotToggleControl;
using framework::IKeyPress;

IKeyPress ctrlZ(bool shift) { return IKeyPress{IKeyPress::Key::Other, "z", shift, true}; }

class UserEditsTest : public testsupport::OpenEditorFixture {
protected:
    void undoKey() { ASSERT_TRUE(graphics->OnKeyDown(ctrlZ(false))); }
    void redoKey() { ASSERT_TRUE(graphics->OnKeyDown(ctrlZ(true))); }

    // Host automation, as it arrives with an audio block and is shown by the next idle tick.
    void automate(int index, double value) {
        plugin.SetParamFromProcessor(index, value);
        plugin.RunIdleTick();
    }

    template <class Control>
    framework::IRECT rectOn(int param) const {
        const Control* control = controlOn<Control>(param);
        return control ? control->GetRECT() : framework::IRECT();
    }
    void dragKnob(int param, float dY) {
        const framework::IRECT r = rectOn<editor::RingKnobControl>(param);
        drag(r.MW(), r.MH(), 0.f, dY, 4);
    }
    void clickPill(int param) {
        const framework::IRECT r = rectOn<editor::PillToggleControl>(param);
        click(r.MW(), r.MH());
    }
    void typeValue(int param, const std::string& text) {
        const framework::IRECT r = rectOn<editor::ValueEntryControl>(param);
        click(r.MW(), r.MH());
        for (int i = 0; i < 20; ++i)
            graphics->OnKeyDown({IKeyPress::Key::Backspace, {}, false, false});
        for (const char c : text)
            graphics->OnKeyDown({IKeyPress::Key::Character, std::string(1, c), false, false});
        graphics->OnKeyDown({IKeyPress::Key::Enter, {}, false, false});
    }
    SlotToggleControl& toggle() const { return *controlsOfType<SlotToggleControl>().front(); }
    HistoryButtonsControl& arrows() const { return *controlsOfType<HistoryButtonsControl>().front(); }
    void clickArrow(HistoryButtonsControl::Button button) {
        const framework::IRECT r = arrows().rectOf(button);
        click(r.MW(), r.MH());
    }
    void clickToggle() { click(toggle().GetRECT().MW(), toggle().GetRECT().MH()); }

    std::vector<double> values() const {
        std::vector<double> all;
        for (int i = 0; i < plugin.NParams(); ++i)
            all.push_back(value(i));
        return all;
    }
};

// Each gesture is one step. The host automates "Output" before the gesture and between the
// gesture and the undo. A gesture on one parameter leaves the automated one alone when it is
// taken back and made again. A preset load and an A/B swap set every parameter: the undo puts
// all of them back as they were before it, and the redo restores what stood at the undo, the
// host's later value included, so nothing the host set is lost.
TEST_F(UserEditsTest, EachGestureIsOneStepAndHostAutomationIsNeitherRecordedNorLost) {
    plugin.presets().savePreset("Loud", false);
    struct Case {
        const char* gesture;
        std::function<void()> perform;
        int param;  // the one parameter the gesture changes, or -1 for all
    };
    const std::vector<Case> cases = {
        {"knob drag", [&] { dragKnob(kAttack, -30.f); }, kAttack},
        {"click", [&] { clickPill(kKr2bBypass); }, kKr2bBypass},
        {"typed value", [&] { typeValue(kMix, "30"); }, kMix},
        {"preset load", [&] { plugin.presets().loadPresetNamed("Loud"); }, -1},
        {"A/B swap", [&] { clickToggle(); }, -1},
    };
    double automated = -20.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        automate(kOutput, automated += 1.0);
        const std::vector<double> before = values();
        c.perform();
        EXPECT_NE(values(), before);
        EXPECT_TRUE(plugin.canUndo());
        EXPECT_FALSE(plugin.canRedo());

        automate(kOutput, automated += 1.0);
        const std::vector<double> atUndo = values();
        undoKey();
        EXPECT_TRUE(plugin.canRedo());
        if (c.param >= 0) {
            std::vector<double> expected = atUndo;
            expected[static_cast<size_t>(c.param)] = before[static_cast<size_t>(c.param)];
            EXPECT_EQ(values(), expected) << "only the gesture is taken back";
        } else {
            EXPECT_EQ(values(), before);
        }

        redoKey();
        EXPECT_EQ(values(), atUndo);
    }
    // The A/B swap made again shows B; taking it back shows A again.
    EXPECT_EQ(plugin.shownSlot(), 1);
    // Five gestures, five steps: the automation made none.
    int steps = 0;
    while (plugin.canUndo()) {
        undoKey();
        ++steps;
    }
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(plugin.shownSlot(), 0);
}

// The host and the editor change the same value: an undo takes the gesture's value back, and
// the redo restores what stood at the undo (the host's), not the gesture's old value.
TEST_F(UserEditsTest, AValueTheHostMovedAfterTheGestureIsWhatTheRedoRestores) {
    typeValue(kMix, "30");
    ASSERT_EQ(value(kMix), 30.0);
    automate(kMix, 70.0);
    undoKey();
    EXPECT_EQ(value(kMix), 100.0);
    redoKey();
    EXPECT_EQ(value(kMix), 70.0);
    undoKey();
    EXPECT_EQ(value(kMix), 100.0);
}

TEST_F(UserEditsTest, AHundredStepsAndMoreAreKeptAndANewGestureEndsTheRedo) {
    for (int i = 1; i <= 150; ++i) {
        plugin.BeginInformHostOfParamChange(kMix);
        plugin.SetParamFromUI(kMix, i % 2 == 0 ? 10.0 : 90.0);
        plugin.EndInformHostOfParamChange(kMix);
    }
    int undone = 0;
    while (plugin.canUndo()) {
        plugin.undo();
        ++undone;
    }
    EXPECT_GE(undone, 100);

    plugin.redo();
    plugin.redo();
    typeValue(kInput, "3");
    EXPECT_FALSE(plugin.canRedo());
    EXPECT_TRUE(plugin.canUndo());
}

// The arrows are dimmed and do nothing while there is nothing to undo or redo; the keys do
// nothing then either. A text field that is open keeps the keys to itself.
TEST_F(UserEditsTest, ArrowsAndKeysFollowWhatThereIsToUndo) {
    EXPECT_FALSE(arrows().enabled(HistoryButtonsControl::Undo));
    EXPECT_FALSE(arrows().enabled(HistoryButtonsControl::Redo));
    const std::vector<double> start = values();
    clickArrow(HistoryButtonsControl::Undo);
    clickArrow(HistoryButtonsControl::Redo);
    undoKey();
    EXPECT_EQ(values(), start);
    EXPECT_TRUE(handler.edits.empty());

    dragKnob(kDrive, -40.f);
    const double dragged = value(kDrive);
    framework::IRECT dirty;
    graphics->IsDirty(dirty);
    EXPECT_TRUE(arrows().IsDirty()) << "the arrows redraw when the history changes";
    render();
    EXPECT_TRUE(arrows().enabled(HistoryButtonsControl::Undo));
    clickArrow(HistoryButtonsControl::Undo);
    EXPECT_EQ(value(kDrive), start[kDrive]);
    EXPECT_TRUE(arrows().enabled(HistoryButtonsControl::Redo));
    EXPECT_FALSE(arrows().enabled(HistoryButtonsControl::Undo));
    clickArrow(HistoryButtonsControl::Redo);
    EXPECT_EQ(value(kDrive), dragged);

    // Ctrl+Z inside the open text field of a value is the field's, not the history's.
    const framework::IRECT field = rectOn<editor::ValueEntryControl>(kMix);
    click(field.MW(), field.MH());
    graphics->OnKeyDown(ctrlZ(false));
    EXPECT_EQ(value(kDrive), dragged);
    graphics->OnKeyDown({IKeyPress::Key::Escape, {}, false, false});
    // Other control keys are not the history's either.
    EXPECT_FALSE(graphics->OnKeyDown(IKeyPress{IKeyPress::Key::Other, "y", false, true}));
    EXPECT_FALSE(graphics->OnKeyDown(IKeyPress{IKeyPress::Key::Character, "z", false, false}));
    EXPECT_EQ(value(kDrive), dragged);
}

// The swap is one host edit per parameter, all begun before any value and ended after: the host
// records one step. Undo and redo reach the host as edits too.
TEST_F(UserEditsTest, TheSwapIsOneHostEditOfEveryParameter) {
    typeValue(kAttack, "6");
    clickToggle();  // B: a copy of the defaults
    handler.edits.clear();
    clickToggle();  // back to A
    const int n = plugin.NParams();
    ASSERT_EQ(handler.edits.size(), static_cast<size_t>(3 * n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(handler.log()[static_cast<size_t>(i)], "begin " + std::to_string(i));
        EXPECT_EQ(handler.log()[static_cast<size_t>(n + i)], "perform " + std::to_string(i));
        EXPECT_EQ(handler.log()[static_cast<size_t>(2 * n + i)], "end " + std::to_string(i));
    }
    EXPECT_EQ(handler.edits[static_cast<size_t>(n + kAttack)].value, 6.0);

    handler.edits.clear();
    undoKey();
    EXPECT_EQ(value(kAttack), 5.0) << "B again";
    EXPECT_EQ(handler.edits[static_cast<size_t>(n + kAttack)].value, 5.0);
}

// Two settings compared: each slot keeps its own values, the toggle shows which is on, and copy
// A to B makes B equal A whichever is shown.
TEST_F(UserEditsTest, SwapAndCopyKeepEachSlotsValues) {
    typeValue(kMix, "40");
    EXPECT_EQ(toggle().shownSlot(), 0);
    clickToggle();
    EXPECT_EQ(toggle().shownSlot(), 1);
    EXPECT_EQ(value(kMix), 100.0) << "B starts as the instance began";
    typeValue(kMix, "60");
    clickToggle();
    EXPECT_EQ(value(kMix), 40.0);
    clickToggle();
    EXPECT_EQ(value(kMix), 60.0);

    // B shown: copying puts A's values in the parameters, as one step.
    plugin.copyAToB();
    EXPECT_EQ(value(kMix), 40.0);
    EXPECT_EQ(plugin.shownSlot(), 1);
    undoKey();
    EXPECT_EQ(value(kMix), 60.0);
    redoKey();

    // A shown: copying fills the hidden B.
    clickToggle();
    typeValue(kMix, "20");
    plugin.copyAToB();
    EXPECT_EQ(plugin.hiddenSlotValues()[kMix], 20.0);
    EXPECT_EQ(value(kMix), 20.0);
}

// What a project keeps: the shown slot's values in the chunk as ever, and the other slot after
// the host-bypass flag. Reopened in a new instance, B still differs from A.
TEST_F(UserEditsTest, BothSlotsSurviveSavingAndReopening) {
    typeValue(kMix, "40");
    clickToggle();
    typeValue(kMix, "60");
    typeValue(kAttack, "6.5");
    framework::ByteChunk state;
    ASSERT_TRUE(plugin.WriteComponentState(state));

    core::Orvalline reopened(core::Orvalline::UpdateWorkerStart::Off);
    int taken = 0;
    ASSERT_TRUE(reopened.ReadComponentState(state, &taken));
    EXPECT_EQ(taken, state.size()) << "the host's stream is left after the block";
    EXPECT_EQ(reopened.shownSlot(), 1);
    EXPECT_EQ(reopened.GetParam(kMix).value(), 60.0);
    EXPECT_EQ(reopened.GetParam(kAttack).value(), 6.5);
    EXPECT_EQ(reopened.hiddenSlotValues()[kMix], 40.0);
    EXPECT_EQ(reopened.hiddenSlotValues()[kAttack], 5.0);
    reopened.swapSlots();
    EXPECT_EQ(reopened.GetParam(kMix).value(), 40.0);
    EXPECT_EQ(reopened.shownSlot(), 0);

    // A state of an older version, without the block, shows A with B a copy of it.
    testsupport::StateChunkBuilder old = testsupport::StateChunkBuilder::freshInstance();
    old.chunk.values[kMix] = 25.0;
    const std::vector<uint8_t> oldBytes = old.componentState();
    ASSERT_TRUE(reopened.ReadComponentState(framework::ByteChunk(oldBytes.data(), static_cast<int>(oldBytes.size()))));
    EXPECT_EQ(reopened.shownSlot(), 0);
    EXPECT_EQ(reopened.GetParam(kMix).value(), 25.0);
    EXPECT_EQ(reopened.hiddenSlotValues()[kMix], 25.0);
}

// The block is all or nothing with the state: a damaged block refuses the whole state, while
// bytes after the flag that are not a block at all are a host's own and are left alone.
TEST_F(UserEditsTest, ADamagedBlockRefusesTheStateAndForeignBytesAreIgnored) {
    testsupport::StateChunkBuilder good = testsupport::StateChunkBuilder::freshInstance();
    good.chunk.values[kMix] = 25.0;
    good.shownSlot = 1;
    good.hiddenSlot = good.chunk.values;
    (*good.hiddenSlot)[kMix] = 75.0;
    const std::vector<uint8_t> whole = good.componentState();
    const size_t blockStart = 224;

    struct Case {
        const char* damage;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    auto patched = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> bytes = whole;
        testsupport::StateChunkBuilder::patch(bytes, offset, value);
        return bytes;
    };
    std::vector<uint8_t> hostsOwn(whole.begin(), whole.begin() + blockStart);
    for (const char c : std::string("HOST DATA"))
        hostsOwn.push_back(static_cast<uint8_t>(c));
    const std::vector<Case> cases = {
        {"whole", whole, true},
        {"cut inside the values", std::vector<uint8_t>(whole.begin(), whole.end() - 5), false},
        {"cut after the length", std::vector<uint8_t>(whole.begin(), whole.begin() + blockStart + 8), false},
        {"length beyond the end", patched(blockStart + 4, 100000), false},
        {"negative length", patched(blockStart + 4, -8), false},
        {"slot 2", patched(blockStart + 8, 2), false},
        {"count larger than the values", patched(blockStart + 12, 24), false},
        {"a host's own bytes after the flag", hostsOwn, true},
        {"a host's three bytes after the flag", std::vector<uint8_t>(whole.begin(), whole.begin() + blockStart + 3),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        core::Orvalline instance(core::Orvalline::UpdateWorkerStart::Off);
        int taken = 0;
        EXPECT_EQ(
            instance.ReadComponentState(framework::ByteChunk(c.bytes.data(), static_cast<int>(c.bytes.size())), &taken),
            c.accepted);
        EXPECT_EQ(instance.GetParam(kMix).value(), c.accepted ? 25.0 : 100.0);
        if (c.bytes == whole) {
            EXPECT_EQ(instance.shownSlot(), 1);
            EXPECT_EQ(instance.hiddenSlotValues()[kMix], 75.0);
        } else if (c.accepted) {
            EXPECT_EQ(taken, static_cast<int>(blockStart)) << "the host's bytes stay in its stream";
            EXPECT_EQ(instance.shownSlot(), 0);
        }
    }
}

// An LV2 UI runs its own instance and hands its settings to the processing one: the slots are
// settings, so the state saved takes the UI's slots with the processing instance's values.
TEST_F(UserEditsTest, AStateWithTheSettingsOfAnotherTakesItsSlots) {
    clickToggle();
    typeValue(kMix, "60");  // the UI's instance shows B at 60, with A at 100
    framework::ByteChunk uiState;
    ASSERT_TRUE(plugin.WriteComponentState(uiState));

    core::Orvalline processing(core::Orvalline::UpdateWorkerStart::Off);
    processing.GetParam(kMix).set(60.0);
    framework::ByteChunk saved;
    ASSERT_TRUE(processing.WriteComponentStateWithSettingsOf(uiState, saved));
    EXPECT_EQ(std::vector<uint8_t>(saved.data(), saved.data() + saved.size()),
              std::vector<uint8_t>(uiState.data(), uiState.data() + uiState.size()));
}

}  // namespace

namespace {

// The new controls sit in free space: the arrows and the A|B toggle in the top bar, the KEY pill
// on the divider below the order swap. At 1x and 2x, in every theme and in both orders, the bar's
// stay inside the bar, clear of its own buttons and of each other, the pill clear of every control
// but the panels beneath it, and hiding them changes no pixel outside their own rectangles, so
// every other control keeps its place and size.
TEST_F(UserEditsTest, TheNewControlsTakeOnlyFreeSpace) {
    for (const int order : {0, 1}) {
        for (const float scale : {1.f, 2.f}) {
            for (int theme = 0; theme < 6; ++theme) {
                SCOPED_TRACE("order " + std::to_string(order) + " scale " + std::to_string(scale) + " theme " +
                             std::to_string(theme));
                closeEditor();
                plugin.GetParam(kOrder).set(order);
                plugin.editor().setColourTheme(theme);
                openEditor();
                plugin.editor().setWindowScale(scale);
                ASSERT_FLOAT_EQ(graphics->GetDrawScale(), scale);

                const std::vector<editor::PresetBarControl*> bars = controlsOfType<editor::PresetBarControl>();
                ASSERT_EQ(bars.size(), 1u);
                const editor::PresetBarControl::Geometry bar = bars.front()->layout();
                framework::IControl* pill = graphics->GetControlWithTag(product::kTagKeyPill);
                ASSERT_NE(pill, nullptr);
                EXPECT_EQ(pill->GetParamIdx(), kKey);
                const std::vector<framework::IRECT> added = {arrows().GetRECT(), toggle().GetRECT(), pill->GetRECT()};
                EXPECT_FALSE(added[0].Intersects(added[1]));
                for (int i = 0; i < 2; ++i) {
                    const framework::IRECT& r = added[static_cast<size_t>(i)];
                    EXPECT_TRUE(r.L >= 0.f && r.T >= 0.f && r.R <= 720.f && r.B <= 32.f);
                    for (int region = editor::PresetBarControl::Previous; region <= editor::PresetBarControl::Menu;
                         ++region)
                        EXPECT_FALSE(r.Intersects(bar.rectOf(static_cast<editor::PresetBarControl::Region>(region))))
                            << "region " << region;
                }
                graphics->ForAllControls([&](framework::IControl& control) {
                    if (&control == pill || dynamic_cast<framework::IPanelControl*>(&control)) return;
                    EXPECT_FALSE(control.GetRECT().Intersects(added[2])) << typeid(control).name();
                });

                const framework::OffscreenImage with = render();
                arrows().Hide(true);
                toggle().Hide(true);
                pill->Hide(true);
                const framework::OffscreenImage without = render();
                ASSERT_EQ(with.width, static_cast<int>(720 * scale));
                ASSERT_EQ(with.width, without.width);
                ASSERT_EQ(with.height, without.height);
                // The whole physical pixels each rectangle touches (its edges are fractional).
                std::vector<framework::IRECT> boxes;
                for (const framework::IRECT& r : added)
                    boxes.push_back(graphics->PixelBox(r));
                int changedOutside = 0;
                for (int y = 0; y < with.height; ++y)
                    for (int x = 0; x < with.width; ++x) {
                        const float px = static_cast<float>(x) + 0.5f;
                        const float py = static_cast<float>(y) + 0.5f;
                        const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const framework::IRECT& box) {
                            return box.Contains(px, py);
                        });
                        if (!inside && with.pixels[static_cast<size_t>(y * with.width + x)] !=
                                           without.pixels[static_cast<size_t>(y * with.width + x)])
                            ++changedOutside;
                    }
                EXPECT_EQ(changedOutside, 0);
            }
        }
    }
}

}  // namespace

namespace {

std::vector<uint8_t> fixture(const char* name) {
    std::ifstream file(std::string(ORVALLINE_EDITOR_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A project state this version wrote with B shown (Ratio 12, Attack 6.5, Mix 60) and A hidden
// (Mix 40, Output -3), kept as bytes: this version reads both slots back, and a reader that stops
// at the host-bypass flag, as earlier versions do, reads B's values and nothing else.
TEST(SavedSlots, AStateOfThisVersionReadsHereAndInReadersThatStopAtTheFlag) {
    const std::vector<uint8_t> bytes = fixture("ab-slots-b-shown.state");
    ASSERT_EQ(bytes.size(), 408u);

    core::Orvalline now(core::Orvalline::UpdateWorkerStart::Off);
    ASSERT_TRUE(now.ReadComponentState(framework::ByteChunk(bytes.data(), static_cast<int>(bytes.size()))));
    EXPECT_EQ(now.shownSlot(), 1);
    EXPECT_EQ(now.GetParam(kMix).value(), 60.0);
    EXPECT_EQ(now.hiddenSlotValues()[kMix], 40.0);
    EXPECT_EQ(now.hiddenSlotValues()[kOutput], -3.0);

    // The chunk reader alone, and the state cut after the framework's flag, as an earlier
    // version takes it.
    const std::optional<presets::StateChunk> chunk = testsupport::readStateChunk(bytes);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->values[kMix], 60.0);
    EXPECT_EQ(chunk->values[kAttack], 6.5);
    const std::vector<uint8_t> upToTheFlag(bytes.begin(), bytes.begin() + 216);
    core::Orvalline earlier(core::Orvalline::UpdateWorkerStart::Off);
    int taken = 0;
    ASSERT_TRUE(earlier.ReadComponentState(framework::ByteChunk(bytes.data(), static_cast<int>(bytes.size())), &taken));
    EXPECT_EQ(taken, 408);
    ASSERT_TRUE(
        earlier.ReadComponentState(framework::ByteChunk(upToTheFlag.data(), static_cast<int>(upToTheFlag.size()))));
    EXPECT_EQ(earlier.GetParam(kMix).value(), 60.0);
    EXPECT_EQ(earlier.shownSlot(), 0);
}

}  // namespace
