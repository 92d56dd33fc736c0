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
#include "presets/PresetStore.h"
#include "product/Parameters.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using enum product::ParamIndex;

namespace {

using editor::PresetBarControl;
using editor::UpdatePillControl;
using framework::IKeyPress;
using framework::IRECT;

IKeyPress key(IKeyPress::Key k, std::string text = {}) { return IKeyPress{k, std::move(text), false, false}; }

class EditorWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() / ("orvalline-wiring-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        // The update worker must never reach the network.
        setenv("MOORBECKLE_UPDATES_URL", "https://127.0.0.1:9/updates.json", 1);
    }

    void TearDown() override {
        closeEditor();
        plugin_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void openEditor() {
        if (!plugin_) plugin_ = std::make_unique<core::Orvalline>();
        plugin_->SetComponentHandler(&handler_);
        graphics_ = plugin_->CreateGraphics();
        plugin_->SetUI(graphics_.get());
        plugin_->LayoutUI(*graphics_);
        bar_ = findControl<PresetBarControl>();
        menu_ = findControl<editor::SettingsMenuControl>();
        pill_ = findControl<UpdatePillControl>();
        ASSERT_TRUE(bar_ && menu_ && pill_);
    }

    void closeEditor() {
        if (!plugin_) return;
        plugin_->SetComponentHandler(nullptr);
        plugin_->SetUI(nullptr);
        graphics_.reset();
    }

    template <class Control>
    Control* findControl() const {
        Control* found = nullptr;
        graphics_->ForAllControls([&](framework::IControl& control) {
            if (auto* typed = dynamic_cast<Control*>(&control)) found = typed;
        });
        return found;
    }

    void click(float x, float y) {
        graphics_->OnMouseMove(x, y, {});
        graphics_->OnMouseDown(x, y, framework::IMouseMod{true});
        graphics_->OnMouseUp(x, y, framework::IMouseMod{true});
    }
    // Two presses within the double-click time, as the view delivers them.
    void doubleClick(float x, float y) {
        graphics_->OnMouseMove(x, y, {});
        graphics_->OnMouseDown(x, y, framework::IMouseMod{true});
        graphics_->OnMouseUp(x, y, framework::IMouseMod{true});
        graphics_->OnMouseDblClick(x, y, framework::IMouseMod{true});
        graphics_->OnMouseUp(x, y, framework::IMouseMod{true});
    }
    void doubleClickBar(PresetBarControl::Region region) {
        const IRECT r = bar_->layout().rectOf(region);
        doubleClick(r.MW(), r.MH());
    }
    // Whether a text field, menu or message box is open: it takes the key.
    bool overlayOpen() {
        return graphics_->OnKeyDown(key(IKeyPress::Key::Right)) || graphics_->OnKeyDown(key(IKeyPress::Key::Down));
    }
    void clickBar(PresetBarControl::Region region) {
        const IRECT r = bar_->layout().rectOf(region);
        click(r.MW(), r.MH());
    }
    void saveAs(const std::string& name) {
        clickBar(PresetBarControl::SaveAs);
        for (size_t i = 0; i < name.size(); ++i)
            graphics_->OnKeyDown(key(IKeyPress::Key::Character, name.substr(i, 1)));
        graphics_->OnKeyDown(key(IKeyPress::Key::Enter));
    }
    // Opens the settings menu from the bar's button and picks the item with the keyboard.
    void chooseSetting(int item) {
        clickBar(PresetBarControl::Menu);
        const framework::IPopupMenu& menu = menu_->menu();
        for (int i = 0; i <= item; ++i)
            if (menu.GetItem(i).enabled && !menu.GetItem(i).separator) graphics_->OnKeyDown(key(IKeyPress::Key::Down));
        graphics_->OnKeyDown(key(IKeyPress::Key::Enter));
    }
    bool presetFileExists(const std::string& stem) const {
        return std::filesystem::exists(presets::presetsFolder() / (stem + ".lspreset"));
    }
    framework::IControl& title() const { return *graphics_->GetControlWithTag(editor::kTagTitle); }

    std::filesystem::path root_;
    vsthost::EditRecorder handler_;
    std::unique_ptr<core::Orvalline> plugin_;
    std::unique_ptr<framework::IGraphics> graphics_;
    PresetBarControl* bar_ = nullptr;
    editor::SettingsMenuControl* menu_ = nullptr;
    UpdatePillControl* pill_ = nullptr;
};

TEST_F(EditorWiringTest, PresetsAreSavedBrowsedLoadedAndDeletedFromTheBar) {
    openEditor();
    EXPECT_EQ(plugin_->presets().currentPresetName(), "");

    saveAs("  Lead ");
    EXPECT_TRUE(presetFileExists("Lead"));
    EXPECT_EQ(plugin_->presets().currentPresetName(), "Lead");
    plugin_->SetParamNormalizedFromHost(kMix, 0.25);
    saveAs("Pad");
    EXPECT_TRUE(presetFileExists("Pad"));
    EXPECT_EQ(plugin_->presets().currentPresetName(), "Pad");

    // Stepping loads the neighbour by name, restoring its parameters.
    plugin_->SetParamNormalizedFromHost(kMix, 0.75);
    clickBar(PresetBarControl::Next);
    EXPECT_EQ(plugin_->presets().currentPresetName(), "Lead");
    EXPECT_NE(plugin_->GetParam(kMix).normalizedValue(), 0.25) << "Lead was saved before Mix moved";
    clickBar(PresetBarControl::Next);
    EXPECT_EQ(plugin_->presets().currentPresetName(), "Pad");
    EXPECT_DOUBLE_EQ(plugin_->GetParam(kMix).normalizedValue(), 0.25);

    // The preset menu lists both and loads the chosen one.
    clickBar(PresetBarControl::NameBox);
    graphics_->OnKeyDown(key(IKeyPress::Key::Down));
    graphics_->OnKeyDown(key(IKeyPress::Key::Enter));
    EXPECT_EQ(plugin_->presets().currentPresetName(), "Lead");

    // Delete asks once, then removes the file; the name stays current.
    clickBar(PresetBarControl::Delete);
    EXPECT_TRUE(presetFileExists("Lead"));
    clickBar(PresetBarControl::Delete);
    EXPECT_FALSE(presetFileExists("Lead"));
    EXPECT_TRUE(presetFileExists("Pad"));
    EXPECT_EQ(plugin_->presets().currentPresetName(), "Lead");
}

TEST_F(EditorWiringTest, DoubleClicksActOnceExceptWhereRepeatingIsThePoint) {
    openEditor();
    for (const char* name : {"A", "B", "C"})
        saveAs(name);
    plugin_->presets().loadPresetNamed("A");

    // Stepping repeats: two steps.
    doubleClickBar(PresetBarControl::Next);
    EXPECT_EQ(plugin_->presets().currentPresetName(), "C");
    EXPECT_FALSE(overlayOpen());

    // Delete only arms: the file stays until a separate click.
    doubleClickBar(PresetBarControl::Delete);
    EXPECT_TRUE(presetFileExists("C"));
    EXPECT_EQ(bar_->armedName(), "C");
    clickBar(PresetBarControl::Delete);
    EXPECT_FALSE(presetFileExists("C"));

    // "Save as" keeps its field open and saves nothing until a name is typed.
    plugin_->presets().loadPresetNamed("B");
    const auto before = plugin_->presets().presetNames();
    doubleClickBar(PresetBarControl::SaveAs);
    EXPECT_EQ(plugin_->presets().presetNames(), before);
    graphics_->OnKeyDown(key(IKeyPress::Key::Character, "D"));
    graphics_->OnKeyDown(key(IKeyPress::Key::Enter));
    EXPECT_TRUE(presetFileExists("D"));

    // The menu button leaves the menu open.
    doubleClickBar(PresetBarControl::Menu);
    EXPECT_TRUE(overlayOpen());
    graphics_->OnKeyDown(key(IKeyPress::Key::Escape));

    // A value read-out returns its parameter to the default and leaves no field open.
    plugin_->SetParamNormalizedFromHost(kInput, 0.9);
    doubleClick(62.f, 429.f);
    EXPECT_DOUBLE_EQ(plugin_->GetParam(kInput).value(), plugin_->GetParam(kInput).defaultValue());
    EXPECT_FALSE(overlayOpen());
}

TEST_F(EditorWiringTest, AutoGainIsOneUserEdit) {
    openEditor();
    const bool initiallyOn = plugin_->GetParam(kAutoGain).value() >= 0.5;
    chooseSetting(0);
    EXPECT_EQ(plugin_->GetParam(kAutoGain).value(), initiallyOn ? 0.0 : 1.0);
    EXPECT_EQ(handler_.log(), (std::vector<std::string>{"begin 11", "perform 11", "end 11"}));

    clickBar(PresetBarControl::Menu);
    EXPECT_EQ(menu_->menu().GetItem(0).checked, !initiallyOn);
    graphics_->OnKeyDown(key(IKeyPress::Key::Escape));
    chooseSetting(0);
    EXPECT_EQ(plugin_->GetParam(kAutoGain).value(), initiallyOn ? 1.0 : 0.0);
}

TEST_F(EditorWiringTest, ThemeAndWindowScaleFromTheMenu) {
    openEditor();
    clickBar(PresetBarControl::Menu);
    EXPECT_TRUE(menu_->menu().GetItem(7).checked) << "DAW color is the default theme";
    EXPECT_TRUE(menu_->menu().GetItem(10).checked) << "the editor opens at 1x";
    graphics_->OnKeyDown(key(IKeyPress::Key::Escape));

    chooseSetting(3);  // "Red"
    EXPECT_EQ(plugin_->editor().colourThemeIndex(), 1);
    EXPECT_TRUE(plugin_->editor().relayoutRequested());

    chooseSetting(11);  // "Window 1.5x"
    EXPECT_FLOAT_EQ(graphics_->GetDrawScale(), 1.5f);
    EXPECT_EQ(graphics_->Width(), 720);
    EXPECT_NEAR(plugin_->editor().currentWindowScale(), 1.5f, 1e-6f);
    clickBar(PresetBarControl::Menu);
    EXPECT_TRUE(menu_->menu().GetItem(11).checked);
    EXPECT_FALSE(menu_->menu().GetItem(10).checked);
    graphics_->OnKeyDown(key(IKeyPress::Key::Escape));
}

TEST_F(EditorWiringTest, PillShowsTheCachedUpdateAndTheMenuSwitchesChecksOff) {
    const std::string cache =
        R"({"version":1,"checked_at":1000,"feed":"{\"orvalline\":{\"version\":\"1.0.0\",\"page\":\"/orvalline\"}}"})";
    ASSERT_TRUE(platform::writeFileAtomically(platform::makerDataFolder() / "updates.json", cache + "\n"));
    openEditor();
    framework::IRECT area;
    graphics_->IsDirty(area);
    ASSERT_FALSE(pill_->pillRect().Empty());
    EXPECT_EQ(pill_->label(), "1.0.0 AVAILABLE");
    EXPECT_EQ(pill_->pillRect().R, 580.f);
    EXPECT_FLOAT_EQ(title().GetRECT().R, pill_->pillRect().L - 10.f);

    chooseSetting(14);  // "Check for updates"
    EXPECT_TRUE(std::filesystem::exists(platform::makerDataFolder() / "updates-off"));
    graphics_->IsDirty(area);
    EXPECT_TRUE(pill_->pillRect().Empty());
    EXPECT_EQ(title().GetRECT(), IRECT(28, 48, 560, 82));

    chooseSetting(14);
    EXPECT_FALSE(std::filesystem::exists(platform::makerDataFolder() / "updates-off"));
    graphics_->IsDirty(area);
    EXPECT_FALSE(pill_->pillRect().Empty());
}

TEST_F(EditorWiringTest, ALongTitleStaysInsideItsRectangleWithAndWithoutThePill) {
    const std::string cache =
        R"({"version":1,"checked_at":1000,"feed":"{\"orvalline\":{\"version\":\"1.0.0\",\"page\":\"/orvalline\"}}"})";
    ASSERT_TRUE(platform::writeFileAtomically(platform::makerDataFolder() / "updates.json", cache + "\n"));
    openEditor();
    const framework::IColor background{255, 10, 10, 10};
    auto& titleText = dynamic_cast<framework::ITextControl&>(title());
    titleText.SetStr("#12: Lead Vocal Double Tracked Harmony Bus (Chorus) " + std::string(300, 'x'));
    for (const bool pillShown : {true, false}) {
        SCOPED_TRACE(pillShown ? "with the pill" : "without the pill");
        if (!pillShown) chooseSetting(14);  // "Check for updates" off
        framework::IRECT area;
        graphics_->IsDirty(area);
        ASSERT_EQ(pill_->pillRect().Empty(), !pillShown);
        const framework::OffscreenImage image = graphics_->RenderOffscreen();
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
    EXPECT_EQ(menu.GetItem(menu.NItems() - 1).text, "Orvalline 0.12.4");
    EXPECT_EQ(menu.GetItem(14).text, "Check for updates");
    EXPECT_TRUE(menu.GetItem(14).checked);
    graphics_->OnKeyDown(key(IKeyPress::Key::Escape));
}

}  // namespace
