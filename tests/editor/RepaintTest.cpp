// Incremental repainting as the view does it: only the dirty areas are drawn onto a kept picture,
// which must always equal a full render of the editor.
#include "tests/support/EditorFixture.h"

#include "product/Parameters.h"

#include "editor/GainReductionMeterControl.h"
#include "editor/LayoutEditor.h"
#include "editor/PresetBarControl.h"
#include "editor/RingKnobControl.h"
#include "framework/ByteChunk.h"
#include "framework/MeterSender.h"

#include <functional>

namespace editor_test {

using testsupport::OpenEditorFixture;
namespace {

using framework::IRECT;
using enum product::ParamIndex;
using editor::PresetBarControl;

class RepaintTest : public OpenEditorFixture {
protected:
    // Saving three presets gives the preset bar names to move between, and OnIdle lets the editor
    // take in those saves before the first frame. The kept picture is sized to the window and then
    // takes whatever is dirty at that point, so every later comparison starts from it.
    void SetUp() override {
        OpenEditorFixture::SetUp();
        for (const char* name : {"Alpha", "Bravo", "Charlie"})
            plugin.presets().savePreset(name, false);
        plugin.OnIdle();
        kept.Resize(graphics->WindowWidth(), graphics->WindowHeight());
        repaint();
    }

    // One frame of the view: the dirty areas onto the kept picture.
    void repaint() {
        // When CollectDirtyAreas reports nothing dirty, the kept picture is left exactly as it
        // was. Otherwise only the listed areas are drawn over it, so any change the editor fails
        // to mark dirty stays stale in the picture and shows up as differing pixels.
        std::vector<IRECT> areas;
        if (!graphics->CollectDirtyAreas(areas)) return;
        graphics->DrawAreas(kept, areas);
    }

    // The number of pixels where the kept picture differs from a full render from scratch.
    int pixelsDifferingFromAFullRender() {
        // The background is invalidated first so that the reference render does not lean on
        // anything kept between frames.
        graphics->InvalidateBackground();
        const framework::OffscreenImage full = render();
        int differing = 0;
        for (int y = 0; y < full.height; ++y) {
            // Full renders are stored as one flat array, so pixel (x, y) sits at y*width+x. With a
            // width of 800, pixel (3, 2) is at 1603. The product is computed in size_t.
            const uint32_t* row = kept.Row(y);
            // The kept picture's top byte is unused; the full render's is opaque alpha.
            for (int x = 0; x < full.width; ++x)
                differing +=
                    (row[x] | 0xFF000000u) !=
                    full.pixels[static_cast<size_t>(y) * static_cast<size_t>(full.width) + static_cast<size_t>(x)];
        }
        // A result of zero means the kept picture matches the full render pixel for pixel.
        return differing;
    }

    // This is the first preset bar found; at(0) throws if the editor has none.
    PresetBarControl& bar() { return *controlsOfType<PresetBarControl>().at(0); }

    // The pointer hovers before the click and leaves afterwards, so the click lands the way a
    // user's would and no hover highlight carries into the frames the test compares.
    void clickBar(PresetBarControl::Region region) {
        const IRECT r = bar().layout().rectOf(region);
        graphics->OnMouseMove(r.MW(), r.MH(), {});
        click(r.MW(), r.MH());
        graphics->OnMouseLeave();
    }

    // Kept across frames; only repaint writes to it, and only inside dirty areas.
    framework::PixelBuffer kept;
};

// The steps run in order and each builds on the state the previous one left. After each step the
// test runs an idle tick and one incremental frame, then requires zero differing pixels.
// SCOPED_TRACE names the failing step.
TEST_F(RepaintTest, IncrementalRepaintEqualsAFullRender) {
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a host restore with another preset name",
         [&] {
             // A second instance loads a different preset and serializes it; restoring that state
             // into the fixture's plugin changes the shown preset name through the host path. A
             // failing ASSERT here returns only from this lambda, so the later steps still run.
             core::Orvalline other{core::Orvalline::UpdateWorkerStart::Off};
             other.presets().loadPresetNamed("Alpha");
             ASSERT_EQ(other.presets().currentPresetName(), "Alpha");
             framework::ByteChunk state;
             ASSERT_TRUE(other.SerializeState(state));
             ASSERT_GT(plugin.UnserializeState(state, 0), 0);
         }},
        {"a host edit marking the preset modified", [&] { setFromHost(kInput, 4.0); }},
        {"a load from the bar", [&] { clickBar(PresetBarControl::Next); }},
        {"a replace of the current preset",
         [&] {
             // The edit and an idle tick come before the save, so saving under the current name
             // overwrites that preset with the new output value.
             setFromHost(kOutput, -3.0);
             plugin.OnIdle();
             plugin.presets().savePreset(plugin.presets().currentPresetName(), false);
         }},
        {"meters moving",
         [&] {
             sendMeter(editor::kTagInputMeter, 0.5f, 0.25f);
             sendMeter(editor::kTagOutputMeter, 0.7f, 0.3f);
         }},
        {"a theme change", [&] { plugin.editor().setColourTheme(2); }},
        {"a bypassed stage", [&] { setFromHost(kKr2bBypass, 1.0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        plugin.OnIdle();
        repaint();
        EXPECT_EQ(pixelsDifferingFromAFullRender(), 0);
    }
}

// Every dirty area after one meter message must be exactly the input meter's box and must overlap
// no knob.
TEST_F(RepaintTest, AMeterMessageRedrawsTheMeterAlone) {
    sendMeter(editor::kTagInputMeter, 0.5f, 0.25f);
    std::vector<IRECT> areas;
    ASSERT_TRUE(graphics->CollectDirtyAreas(areas));
    // The meter's rectangle is converted with PixelBox, the same form in which CollectDirtyAreas
    // reports areas.
    const IRECT meter = graphics->PixelBox(graphics->GetControlWithTag(editor::kTagInputMeter)->GetRECT());
    for (const IRECT& area : areas) {
        EXPECT_EQ(area, meter);
        for (const editor::RingKnobControl* knob : controlsOfType<editor::RingKnobControl>())
            EXPECT_FALSE(area.Intersects(graphics->PixelBox(knob->GetRECT())));
    }
    // The same levels again change nothing.
    repaint();
    // The repaint above has already consumed the first message's dirty area, so this identical
    // second message is the only thing tested.
    sendMeter(editor::kTagInputMeter, 0.5f, 0.25f);
    EXPECT_FALSE(graphics->CollectDirtyAreas(areas));
}

// Ten idle ticks with no change must mark nothing dirty; the streamed tick number shows which tick
// failed.
TEST_F(RepaintTest, NothingIsDirtyWhenNothingChanges) {
    std::vector<IRECT> areas;
    for (int tick = 0; tick < 10; ++tick) {
        plugin.OnIdle();
        EXPECT_FALSE(graphics->CollectDirtyAreas(areas)) << tick;
    }
}

}  // namespace
}  // namespace editor_test
