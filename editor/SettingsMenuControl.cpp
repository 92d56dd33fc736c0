/*
 * Builds the settings popup menu afresh at each opening and routes the chosen item index back to
 * the matching callback. The fixed sections (auto gain, themes, window scales) come first, so
 * their indices are compile-time constants. The variable update rows and the optional copy item
 * follow, and fillMenu records their index ranges for OnPopupMenuSelection to compare against. The
 * control stays hidden and ignores the mouse; it only owns the menu and receives the selection.
 */
#include "editor/SettingsMenuControl.h"

#include "editor/ColourThemes.h"
#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <array>
#include <cmath>

namespace editor {

namespace {

struct WindowScaleEntry {
    float scale;
    const char* text;
};

// Each entry pairs the scale passed to setWindowScale with its menu label.
constexpr std::array<WindowScaleEntry, 4> kWindowScales{{
    {0.75f, "Window 0.75x"},
    {1.f, "Window 1x"},
    {1.5f, "Window 1.5x"},
    {2.f, "Window 2x"},
}};

// A window dragged to nearly a listed scale still shows that scale as chosen.
constexpr float kScaleTickTolerance = 0.02f;

constexpr int kAutoGainItem = 0;
constexpr int kFirstThemeItem = 2;
// Auto gain is index 0 and a separator is 1, so the themes start at 2 and the scales follow one
// separator after them; with 3 themes, the scales start at 2 + 3 + 1 = 6.
constexpr int kFirstScaleItem = kFirstThemeItem + static_cast<int>(ColourThemes.size()) + 1;

}  // namespace

SettingsMenuControl::SettingsMenuControl(std::string versionText, SettingsCallbacks callbacks)
    : IControl(framework::IRECT()), versionText_(std::move(versionText)), callbacks_(std::move(callbacks)) {
    Hide(true);
    SetIgnoreMouse(true);
}

void SettingsMenuControl::fillMenu() {
    menu_.Clear();
    // Without the autoGain getter the item shows unchecked.
    menu_.AddItem("Auto gain (output as loud as the input)", callbacks_.autoGain && callbacks_.autoGain());
    menu_.AddSeparator();

    // -1 matches no row, so no theme is ticked when the getter is missing.
    const int theme = callbacks_.theme ? callbacks_.theme() : -1;
    for (size_t row = 0; row < ColourThemes.size(); ++row) {
        menu_.AddItem(std::string(ColourThemes[row].name), static_cast<int>(row) == theme);
    }
    menu_.AddSeparator();

    const float scale = callbacks_.windowScale ? callbacks_.windowScale() : 1.f;
    for (const WindowScaleEntry& entry : kWindowScales) {
        // The tolerance lets a nearby scale tick the entry; for example, 1.49 ticks 1.5x.
        menu_.AddItem(entry.text, std::fabs(scale - entry.scale) < kScaleTickTolerance);
    }
    menu_.AddSeparator();

    // The update block runs from here to updateBlockEnd_, separators included, so a chosen index
    // inside it is passed on relative to updateBlockBegin_.
    updateBlockBegin_ = menu_.NItems();
    if (callbacks_.updateRows) {
        for (const updates::MenuRow& row : callbacks_.updateRows()) {
            if (row.separator)
                menu_.AddSeparator();
            else
                menu_.AddItem(row.text, row.checked);
        }
    }
    updateBlockEnd_ = menu_.NItems();

    // After the update rows, which end with their separator, so the items above keep their places.
    copyItem_ = -1;
    if (callbacks_.copyAToB) {
        copyItem_ = menu_.NItems();
        menu_.AddItem("Copy A \u2192 B", false);
        menu_.AddSeparator();
    }

    // Added after every recorded range, so choosing the version line matches no branch.
    menu_.AddItem("Orvalline " + versionText_, false, false);
}

void SettingsMenuControl::showMenu(const framework::IRECT& anchor) {
    fillMenu();
    if (GetUI()) GetUI()->CreatePopupMenu(*this, menu_, anchor);
}

void SettingsMenuControl::OnPopupMenuSelection(framework::IPopupMenu* menu) {
    // A null menu means the popup was dismissed.
    if (!menu) return;
    const int chosen = menu->GetChosenItemIdx();
    if (chosen == kAutoGainItem) {
        // The new state is the opposite of what the getter reports, so both the getter and the
        // setter are needed.
        if (callbacks_.autoGain && callbacks_.setAutoGain) callbacks_.setAutoGain(!callbacks_.autoGain());
    } else if (chosen >= kFirstThemeItem && chosen < kFirstThemeItem + static_cast<int>(ColourThemes.size())) {
        if (callbacks_.setTheme) callbacks_.setTheme(chosen - kFirstThemeItem);
    } else if (chosen >= kFirstScaleItem && chosen < kFirstScaleItem + static_cast<int>(kWindowScales.size())) {
        if (callbacks_.setWindowScale) {
            callbacks_.setWindowScale(kWindowScales[static_cast<size_t>(chosen - kFirstScaleItem)].scale);
        }
    } else if (copyItem_ >= 0 && chosen == copyItem_) {
        callbacks_.copyAToB();
    } else if (chosen >= updateBlockBegin_ && chosen < updateBlockEnd_) {
        if (callbacks_.updateSelected) callbacks_.updateSelected(chosen - updateBlockBegin_);
    }
    // Separators and the version line do nothing.
}

}  // namespace editor
