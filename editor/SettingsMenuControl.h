#pragma once

// The editor's settings popup menu: auto gain, colour theme, window scale, update checks, copying
// slot A to B and the product version. The control itself is invisible; the preset bar's menu
// button opens it.

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "updates/UpdateCheck.h"

#include <functional>
#include <string>
#include <vector>

namespace editor {

// What the menu reads and changes, bound by the layout to the plug-in and the update check.
struct SettingsCallbacks {
    std::function<float()> windowScale;
    std::function<void(float)> setWindowScale;
    std::function<int()> theme;
    std::function<void(int)> setTheme;
    std::function<bool()> autoGain;
    std::function<void(bool)> setAutoGain;
    // The update service's rows; the selection hands back the index within them.
    std::function<std::vector<updates::MenuRow>()> updateRows;
    std::function<void(int)> updateSelected;
    // Copies slot A's values into slot B; without it the menu has no such item.
    std::function<void()> copyAToB;
};

class SettingsMenuControl : public framework::IControl {
public:
    SettingsMenuControl(std::string versionText, SettingsCallbacks callbacks);

    // [UI thread] Fills the menu from the current settings and opens it at anchor.
    void showMenu(const framework::IRECT& anchor);
    // [UI thread] The chosen entry of the menu opened by showMenu (nullptr: dismissed).
    void OnPopupMenuSelection(framework::IPopupMenu* menu) override;
    void Draw(framework::Canvas&) override {}

    // The menu as last filled (for inspection; showMenu refills it at every opening).
    const framework::IPopupMenu& menu() const { return menu_; }

private:
    void fillMenu();

    std::string versionText_;
    SettingsCallbacks callbacks_;
    framework::IPopupMenu menu_;
    int copyItem_ = -1;
    int updateBlockBegin_ = 0;
    int updateBlockEnd_ = 0;
};

}  // namespace editor
