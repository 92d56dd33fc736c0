#pragma once

// The strip along the top of the editor through which the user browses, loads, saves, renames
// and deletes presets, with the button that opens the settings menu. It holds no preset logic:
// every action is a callback bound by the editor layout.

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace editor {

struct PresetBarStyle {
    framework::IColor fill{255, 20, 20, 20};     // name box and text buttons
    framework::IColor frame{77, 250, 250, 250};  // outlines
    framework::IColor text{255, 250, 250, 250};  // name, enabled buttons, active arrows
    framework::IColor dim{107, 250, 250, 250};   // "no preset", disabled buttons, idle arrows
    framework::IColor hover{20, 250, 250, 250};  // laid over a hovered element
    framework::IColor armed{255, 255, 157, 46};  // the delete button asking "Sure?"
    framework::IText textStyle;                  // all texts, and the name-entry field
    float scale = 1.f;                           // multiplies the preferred name-box and entry widths
    framework::IColor background{255, 17, 17, 17};
    framework::IColor bottomLine{26, 250, 250, 250};
    float leftInset = 28.f;
    float rightInset = 24.f;
};

// Absent callbacks count as an empty list, an empty name and an unmodified user preset. The
// factory's presets are a second group after the user's: they load, but are never saved over or
// deleted.
struct PresetBarCallbacks {
    std::function<std::vector<std::string>()> listNames;
    std::function<std::string()> currentName;
    std::function<void(const std::string&)> load;
    std::function<void(const std::string&)> save;
    std::function<void(const std::string&)> remove;
    std::function<bool()> modified;
    std::function<std::vector<std::string>()> listFactoryNames;
    std::function<void(const std::string&)> loadFactory;
    std::function<bool()> currentIsFactory;
};

class PresetBarControl : public framework::IControl {
public:
    enum Region { None = 0, Previous, NameBox, Next, Save, SaveAs, Delete, Menu };

    // Where each element sits; recomputed from the bounds on every use. menu is empty when the
    // bar has no menu callback.
    struct Geometry {
        float pad = 0.f;
        float elementHeight = 0.f;
        framework::IRECT previous, nameBox, next, save, saveAs, remove, menu;

        const framework::IRECT& rectOf(Region region) const;
    };

    static constexpr int kMaxNameLength = 80;

    // showMenu, when given, adds the menu button; a click on it passes the button's rectangle.
    PresetBarControl(const framework::IRECT& bounds, PresetBarStyle style, PresetBarCallbacks callbacks,
                     std::function<void(const framework::IRECT&)> showMenu = {});

    // [UI thread] for everything below.
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnPopupMenuSelection(framework::IPopupMenu* menu) override;
    void OnTextEntryCompletion(const std::optional<std::string>& text) override;
    void Draw(framework::Canvas& g) override;
    bool IsDirty() override;

    Geometry layout() const;
    Region regionAt(float x, float y) const;
    Region hoveredRegion() const { return hovered_; }
    const std::string& armedName() const { return armedName_; }
    // The preset menu as last opened.
    const framework::IPopupMenu& presetMenu() const { return presetMenu_; }

    // Fetches the names again through the list callbacks.
    void refreshList();
    // text shortened to fit width, its end replaced by "…"; cached for the last text and width.
    std::string fitWithEllipsis(const std::string& text, float width);

    // One entry of the list: a name and the group it belongs to.
    struct Entry {
        std::string name;
        bool factory = false;
        bool operator==(const Entry&) const = default;
    };

private:
    std::string currentName() const;
    bool isModified() const;
    bool currentIsFactory() const;
    void load(const Entry& entry);
    void step(int direction);
    void openPresetMenu();
    void openNameEntry();
    void drawButton(framework::Canvas& g, const framework::IRECT& r, const std::string& label, Region region,
                    bool enabled, bool armed);
    void drawArrow(framework::Canvas& g, const framework::IRECT& r, Region region, bool pointsLeft);
    void drawMenuButton(framework::Canvas& g, const framework::IRECT& r);

    PresetBarStyle style_;
    PresetBarCallbacks callbacks_;
    std::function<void(const framework::IRECT&)> showMenu_;

    Region hovered_ = None;
    std::string armedName_;
    std::vector<Entry> cachedEntries_;  // the user's presets, then the factory's
    bool listLoaded_ = false;
    bool listNonEmpty_ = false;
    std::vector<std::optional<Entry>> menuEntries_;  // per menu item; nothing for the separator and heading
    framework::IPopupMenu presetMenu_;

    struct FittedName {
        std::string text;
        float width = -1.f;
        std::string result;
    };
    std::optional<FittedName> fitted_;
    // What the last drawing showed.
    std::string drawnName_;
    bool drawnModified_ = false;
    bool drawnFactory_ = false;
};

}  // namespace editor
