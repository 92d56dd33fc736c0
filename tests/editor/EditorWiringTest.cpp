// The preset bar, settings menu and update pill as the editor layout wires them to a real
// Orvalline instance: everything a user does from the editor, checked on the files, the
// parameters, the host edits and the window.
#include "core/Orvalline.h"
#include "editor/LayoutEditor.h"
#include "editor/PresetBarControl.h"
#include "editor/SettingsMenuControl.h"
#include "editor/UpdatePillControl.h"
#include "framework/graphics/IGraphics.h"
#include "platform/Files.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "product/Identity.h"
#include "product/Parameters.h"
#include "tests/support/EditorFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using enum product::ParamIndex;

namespace {

using editor::PresetBarControl;
using editor::UpdatePillControl;
using framework::IKeyPress;
using framework::IRECT;

IKeyPress key(IKeyPress::Key k, std::string text = {}) { return IKeyPress{k, std::move(text), false, false}; }

class EditorWiringTest : public testsupport::EditorFixture {
protected:
    void openEditor() {
        EditorFixture::openEditor();
        bar_ = onlyControl<PresetBarControl>();
        menu_ = onlyControl<editor::SettingsMenuControl>();
        pill_ = onlyControl<UpdatePillControl>();
        ASSERT_TRUE(bar_ && menu_ && pill_);
    }

    // The editor of an instance whose update check has cached a feed that announces 1.0.0.
    void openEditorWithCachedUpdate() {
        const std::string cache =
            R"({"version":1,"checked_at":1000,"feed":"{\"orvalline\":{\"version\":\"1.0.0\",\"page\":\"/orvalline\"}}"})";
        ASSERT_TRUE(platform::writeFileAtomically(platform::makerDataFolder() / "updates.json", cache + "\n"));
        plugin.updateService().refresh();  // as the update worker does after a check
        openEditor();
    }

    template <class Control>
    Control* onlyControl() const {
        const std::vector<Control*> found = controlsOfType<Control>();
        return found.size() == 1 ? found.front() : nullptr;
    }

    // A click with the pointer moved there first, as the view delivers it.
    void pointAndClick(float x, float y) {
        graphics->OnMouseMove(x, y, {});
        graphics->OnMouseDown(x, y, framework::IMouseMod{true});
        graphics->OnMouseUp(x, y, framework::IMouseMod{true});
    }
    // Two presses within the double-click time, as the view delivers them.
    void doubleClick(float x, float y) {
        pointAndClick(x, y);
        graphics->OnMouseDblClick(x, y, framework::IMouseMod{true});
        graphics->OnMouseUp(x, y, framework::IMouseMod{true});
    }
    void doubleClickBar(PresetBarControl::Region region) {
        const IRECT r = bar_->layout().rectOf(region);
        doubleClick(r.MW(), r.MH());
    }
    // Whether a text field, menu or message box is open: it takes the key.
    bool overlayOpen() {
        return graphics->OnKeyDown(key(IKeyPress::Key::Right)) || graphics->OnKeyDown(key(IKeyPress::Key::Down));
    }
    void clickBar(PresetBarControl::Region region) {
        const IRECT r = bar_->layout().rectOf(region);
        pointAndClick(r.MW(), r.MH());
    }
    void saveAs(const std::string& name) {
        clickBar(PresetBarControl::SaveAs);
        for (size_t i = 0; i < name.size(); ++i)
            graphics->OnKeyDown(key(IKeyPress::Key::Character, name.substr(i, 1)));
        graphics->OnKeyDown(key(IKeyPress::Key::Enter));
    }
    // Opens the settings menu from the bar's button and picks the item with the keyboard.
    void chooseSetting(int item) {
        clickBar(PresetBarControl::Menu);
        const framework::IPopupMenu& menu = menu_->menu();
        for (int i = 0; i <= item; ++i)
            if (menu.GetItem(i).enabled && !menu.GetItem(i).separator) graphics->OnKeyDown(key(IKeyPress::Key::Down));
        graphics->OnKeyDown(key(IKeyPress::Key::Enter));
    }
    bool presetFileExists(const std::string& stem) const {
        return std::filesystem::exists(presets::presetsFolder() / (stem + ".lspreset"));
    }
    framework::IControl& title() const { return *graphics->GetControlWithTag(editor::kTagTitle); }

    PresetBarControl* bar_ = nullptr;
    editor::SettingsMenuControl* menu_ = nullptr;
    UpdatePillControl* pill_ = nullptr;
};

TEST_F(EditorWiringTest, PresetsAreSavedBrowsedLoadedAndDeletedFromTheBar) {
    openEditor();
    EXPECT_EQ(plugin.presets().currentPresetName(), "");

    saveAs("  Lead ");
    EXPECT_TRUE(presetFileExists("Lead"));
    EXPECT_EQ(plugin.presets().currentPresetName(), "Lead");
    setFromHost(kMix, 25.0);
    saveAs("Pad");
    EXPECT_TRUE(presetFileExists("Pad"));
    EXPECT_EQ(plugin.presets().currentPresetName(), "Pad");

    // Stepping loads the neighbour by name, restoring its parameters; the factory's presets
    // follow the user's.
    setFromHost(kMix, 75.0);
    clickBar(PresetBarControl::Previous);
    EXPECT_EQ(plugin.presets().currentPresetName(), "Lead");
    EXPECT_NE(plugin.GetParam(kMix).normalizedValue(), 0.25) << "Lead was saved before Mix moved";
    clickBar(PresetBarControl::Next);
    EXPECT_EQ(plugin.presets().currentPresetName(), "Pad");
    EXPECT_DOUBLE_EQ(plugin.GetParam(kMix).normalizedValue(), 0.25);
    clickBar(PresetBarControl::Next);
    EXPECT_EQ(plugin.presets().currentPresetName(), presets::factoryPresets().front().name);
    EXPECT_TRUE(plugin.presets().currentPresetIsFactory());
    clickBar(PresetBarControl::Previous);
    EXPECT_EQ(plugin.presets().currentPresetName(), "Pad");

    // The preset menu lists both and loads the chosen one.
    clickBar(PresetBarControl::NameBox);
    graphics->OnKeyDown(key(IKeyPress::Key::Down));
    graphics->OnKeyDown(key(IKeyPress::Key::Enter));
    EXPECT_EQ(plugin.presets().currentPresetName(), "Lead");

    // Delete asks once, then removes the file; the name stays current.
    clickBar(PresetBarControl::Delete);
    EXPECT_TRUE(presetFileExists("Lead"));
    clickBar(PresetBarControl::Delete);
    EXPECT_FALSE(presetFileExists("Lead"));
    EXPECT_TRUE(presetFileExists("Pad"));
    EXPECT_EQ(plugin.presets().currentPresetName(), "Lead");
}

TEST_F(EditorWiringTest, DoubleClicksActOnceExceptWhereRepeatingIsThePoint) {
    openEditor();
    for (const char* name : {"A", "B", "C"})
        saveAs(name);
    plugin.presets().loadPresetNamed("A");

    // Stepping repeats: two steps.
    doubleClickBar(PresetBarControl::Next);
    EXPECT_EQ(plugin.presets().currentPresetName(), "C");
    EXPECT_FALSE(overlayOpen());

    // Delete only arms: the file stays until a separate click.
    doubleClickBar(PresetBarControl::Delete);
    EXPECT_TRUE(presetFileExists("C"));
    EXPECT_EQ(bar_->armedName(), "C");
    clickBar(PresetBarControl::Delete);
    EXPECT_FALSE(presetFileExists("C"));

    // "Save as" keeps its field open and saves nothing until a name is typed.
    plugin.presets().loadPresetNamed("B");
    const auto before = plugin.presets().presetNames();
    doubleClickBar(PresetBarControl::SaveAs);
    EXPECT_EQ(plugin.presets().presetNames(), before);
    graphics->OnKeyDown(key(IKeyPress::Key::Character, "D"));
    graphics->OnKeyDown(key(IKeyPress::Key::Enter));
    EXPECT_TRUE(presetFileExists("D"));

    // The menu button leaves the menu open.
    doubleClickBar(PresetBarControl::Menu);
    EXPECT_TRUE(overlayOpen());
    graphics->OnKeyDown(key(IKeyPress::Key::Escape));

    // A value read-out returns its parameter to the default and leaves no field open.
    setFromHost(kInput, 14.4);
    doubleClick(62.f, 429.f);
    EXPECT_DOUBLE_EQ(plugin.GetParam(kInput).value(), plugin.GetParam(kInput).defaultValue());
    EXPECT_FALSE(overlayOpen());
}

TEST_F(EditorWiringTest, AutoGainIsOneUserEdit) {
    openEditor();
    const bool initiallyOn = plugin.GetParam(kAutoGain).value() >= 0.5;
    chooseSetting(0);
    EXPECT_EQ(plugin.GetParam(kAutoGain).value(), initiallyOn ? 0.0 : 1.0);
    EXPECT_EQ(handler.log(), (std::vector<std::string>{"begin 11", "perform 11", "end 11"}));

    clickBar(PresetBarControl::Menu);
    EXPECT_EQ(menu_->menu().GetItem(0).checked, !initiallyOn);
    graphics->OnKeyDown(key(IKeyPress::Key::Escape));
    chooseSetting(0);
    EXPECT_EQ(plugin.GetParam(kAutoGain).value(), initiallyOn ? 1.0 : 0.0);
}

TEST_F(EditorWiringTest, ThemeAndWindowScaleFromTheMenu) {
    openEditor();
    clickBar(PresetBarControl::Menu);
    EXPECT_TRUE(menu_->menu().GetItem(7).checked) << "DAW color is the default theme";
    EXPECT_TRUE(menu_->menu().GetItem(10).checked) << "the editor opens at 1x";
    graphics->OnKeyDown(key(IKeyPress::Key::Escape));

    chooseSetting(3);  // "Red"
    EXPECT_EQ(plugin.editor().colourThemeIndex(), 1);
    EXPECT_TRUE(plugin.editor().relayoutRequested());

    chooseSetting(11);  // "Window 1.5x"
    EXPECT_FLOAT_EQ(graphics->GetDrawScale(), 1.5f);
    EXPECT_EQ(graphics->Width(), 720);
    EXPECT_NEAR(plugin.editor().currentWindowScale(), 1.5f, 1e-6f);
    clickBar(PresetBarControl::Menu);
    EXPECT_TRUE(menu_->menu().GetItem(11).checked);
    EXPECT_FALSE(menu_->menu().GetItem(10).checked);
    graphics->OnKeyDown(key(IKeyPress::Key::Escape));
}

TEST_F(EditorWiringTest, PillShowsTheCachedUpdateAndTheMenuSwitchesChecksOff) {
    openEditorWithCachedUpdate();
    framework::IRECT area;
    graphics->IsDirty(area);
    ASSERT_FALSE(pill_->pillRect().Empty());
    EXPECT_EQ(pill_->label(), "1.0.0 AVAILABLE");
    EXPECT_EQ(pill_->pillRect().R, 580.f);
    EXPECT_FLOAT_EQ(title().GetRECT().R, pill_->pillRect().L - 10.f);

    chooseSetting(14);  // "Check for updates"
    EXPECT_TRUE(std::filesystem::exists(platform::makerDataFolder() / "updates-off"));
    graphics->IsDirty(area);
    EXPECT_TRUE(pill_->pillRect().Empty());
    EXPECT_EQ(title().GetRECT(), IRECT(28, 48, 560, 82));

    chooseSetting(14);
    EXPECT_FALSE(std::filesystem::exists(platform::makerDataFolder() / "updates-off"));
    graphics->IsDirty(area);
    EXPECT_FALSE(pill_->pillRect().Empty());
}

TEST_F(EditorWiringTest, ALongTitleStaysInsideItsRectangleWithAndWithoutThePill) {
    openEditorWithCachedUpdate();
    const framework::IColor background{255, 10, 10, 10};
    auto& titleText = dynamic_cast<framework::ITextControl&>(title());
    titleText.SetStr("#12: Lead Vocal Double Tracked Harmony Bus (Chorus) " + std::string(300, 'x'));
    for (const bool pillShown : {true, false}) {
        SCOPED_TRACE(pillShown ? "with the pill" : "without the pill");
        if (!pillShown) chooseSetting(14);  // "Check for updates" off
        framework::IRECT area;
        graphics->IsDirty(area);
        ASSERT_EQ(pill_->pillRect().Empty(), !pillShown);
        const framework::OffscreenImage image = graphics->RenderOffscreen();
        const int titleRight = static_cast<int>(title().GetRECT().R);
        const int nextElement = pillShown ? static_cast<int>(pill_->pillRect().L) : 590;
        int inkBeyond = 0;
        for (int y = 48; y < 82; ++y)
            for (int x = titleRight; x < nextElement; ++x)
                inkBeyond += image.PixelAt(x, y) != background;
        EXPECT_EQ(inkBeyond, 0);
        // The text reaches the end of its rectangle, with the ellipsis.
        int inkAtTheEnd = 0;
        for (int y = 48; y < 82; ++y)
            for (int x = titleRight - 20; x < titleRight; ++x)
                inkAtTheEnd += image.PixelAt(x, y) != background;
        EXPECT_GT(inkAtTheEnd, 0);
    }
}

TEST_F(EditorWiringTest, VersionLineEndsTheMenu) {
    openEditor();
    clickBar(PresetBarControl::Menu);
    const framework::IPopupMenu& menu = menu_->menu();
    EXPECT_EQ(menu.GetItem(menu.NItems() - 1).text, std::string("Orvalline ") + product::kVersionText);
    EXPECT_EQ(menu.GetItem(14).text, "Check for updates");
    EXPECT_TRUE(menu.GetItem(14).checked);
    graphics->OnKeyDown(key(IKeyPress::Key::Escape));
}

}  // namespace
