/*
 * Draws the preset strip and turns clicks on it into calls of the bound callbacks. refreshList
 * copies the user's names, then the factory's, into cachedEntries_, which stepping, the preset
 * menu and the arrows' state all read. layout recomputes every element's rectangle from the bounds
 * whenever it is needed, and regionAt maps a point to one element. Deleting takes two clicks on
 * the same name: the first arms armedName_. Draw records the name, group and modified flag it
 * showed, so IsDirty can request a redraw when the callbacks report something different.
 */
#include "editor/PresetBarControl.h"

#include "framework/Text.h"

#include "framework/graphics/Canvas.h"
#include "framework/graphics/ControlHost.h"

#include <algorithm>
#include <cmath>

namespace editor {

using framework::Canvas;
using framework::IColor;
using framework::IRECT;

namespace {

// Both widths are multiplied by style_.scale; the name box then shrinks to whatever room is left.
constexpr float kPreferredNameWidth = 210.f;
constexpr float kPreferredEntryWidth = 220.f;
constexpr const char* kFactoryHeading = "Factory";

}  // namespace

const IRECT& PresetBarControl::Geometry::rectOf(Region region) const {
    // None maps to an empty rectangle that contains no point, so regionAt can test every region
    // the same way.
    static const IRECT none;
    switch (region) {
    case Previous:
        return previous;
    case NameBox:
        return nameBox;
    case Next:
        return next;
    case Save:
        return save;
    case SaveAs:
        return saveAs;
    case Delete:
        return remove;
    case Menu:
        return menu;
    case None:
        break;
    }
    return none;
}

PresetBarControl::PresetBarControl(const IRECT& bounds, PresetBarStyle style, PresetBarCallbacks callbacks,
                                   std::function<void(const IRECT&)> showMenu)
    : IControl(bounds), style_(std::move(style)), callbacks_(std::move(callbacks)), showMenu_(std::move(showMenu)) {
    text_ = style_.textStyle;
}

PresetBarControl::Geometry PresetBarControl::layout() const {
    const IRECT& b = GetRECT();
    Geometry geo;
    // Every size scales with the bar height. For a 40 px bar: pad 7.2, elements 25.6 tall, a 12.8
    // gap before Save, 4.1 between buttons, and buttons 87.04 wide.
    geo.pad = std::max(0.18f * b.H(), 2.f);
    const float h = b.H() - 2.f * geo.pad;
    geo.elementHeight = h;
    const float top = b.T + geo.pad;
    const float bottom = b.B - geo.pad;
    const float gap = 0.5f * h;
    const float spacing = 0.16f * h;
    const float buttonWidth = 3.4f * h;
    const auto span = [&](float left, float width) { return IRECT(left, top, left + width, bottom); };

    float rightLimit = b.R - style_.rightInset;
    if (showMenu_) {
        // The menu button's right edge sits 0.27·h beyond rightLimit. rightLimit then moves 1.23·h
        // left so the name box leaves room for the button.
        geo.menu = span(rightLimit - 0.73f * h, h);
        rightLimit -= 1.23f * h;
    }
    const float x0 = b.L + style_.leftInset - 0.28f * h;
    const float fixedWidths = 2.f * h + gap + 3.f * buttonWidth + 2.f * spacing;
    // The name box gets the preferred width, limited to what the fixed elements leave before
    // rightLimit, and never less than one element height. With h 25.6, the fixed widths total 51.2
    // + 12.8 + 261.12 + 8.19 ≈ 333.3.
    const float nameWidth = std::max(h, std::min(style_.scale * kPreferredNameWidth, rightLimit - x0 - fixedWidths));

    geo.previous = span(x0, h);
    geo.nameBox = span(geo.previous.R, nameWidth);
    geo.next = span(geo.nameBox.R, h);
    geo.save = span(geo.next.R + gap, buttonWidth);
    geo.saveAs = span(geo.save.R + spacing, buttonWidth);
    geo.remove = span(geo.saveAs.R + spacing, buttonWidth);
    return geo;
}

PresetBarControl::Region PresetBarControl::regionAt(float x, float y) const {
    const Geometry geo = layout();
    for (int region = Previous; region <= Menu; ++region) {
        // An empty rectangle (no menu button) contains no point.
        if (geo.rectOf(static_cast<Region>(region)).Contains(x, y)) return static_cast<Region>(region);
    }
    return None;
}

std::string PresetBarControl::currentName() const {
    // An absent callback gives an empty name, which Draw shows as "no preset".
    return callbacks_.currentName ? callbacks_.currentName() : std::string();
}

bool PresetBarControl::isModified() const { return callbacks_.modified && callbacks_.modified(); }

bool PresetBarControl::currentIsFactory() const { return callbacks_.currentIsFactory && callbacks_.currentIsFactory(); }

void PresetBarControl::load(const Entry& entry) {
    // Factory entries go to loadFactory and user entries to load; an absent loader does nothing.
    const auto& loader = entry.factory ? callbacks_.loadFactory : callbacks_.load;
    if (loader) loader(entry.name);
}

void PresetBarControl::refreshList() {
    cachedEntries_.clear();
    // User names come first, then the factory's. The menu's heading placement and the stepping
    // order both depend on this order.
    for (const bool factory : {false, true}) {
        const auto& list = factory ? callbacks_.listFactoryNames : callbacks_.listNames;
        if (!list) continue;
        for (std::string& name : list())
            cachedEntries_.push_back({std::move(name), factory});
    }
    listLoaded_ = true;
    // While this is false, the arrows are dimmed and show no hover.
    listNonEmpty_ = !cachedEntries_.empty();
}

std::string PresetBarControl::fitWithEllipsis(const std::string& text, float width) {
    // The last result is reused for the same text and a width within half a pixel. Without a UI,
    // the text comes back whole.
    if (fitted_ && fitted_->text == text && std::abs(fitted_->width - width) <= 0.5f) return fitted_->result;
    const framework::ControlHost* ui = GetUI();
    const std::string result = ui ? ui->FitWithEllipsis(text_, text, width) : text;
    fitted_ = FittedName{text, width, result};
    return result;
}

bool PresetBarControl::IsDirty() {
    // The name, its group and the modified flag also change without the bar (a host restoring a project,
    // an undo, an edit of the preset's parameters): it asks on every frame.
    if (currentName() != drawnName_ || isModified() != drawnModified_ || currentIsFactory() != drawnFactory_)
        return true;
    return IControl::IsDirty();
}

void PresetBarControl::Draw(Canvas& g) {
    // The list is fetched lazily, on the first draw.
    if (!listLoaded_) refreshList();
    const std::string name = currentName();
    // These values are recorded so IsDirty can compare against them on later frames.
    drawnName_ = name;
    drawnModified_ = isModified();
    drawnFactory_ = currentIsFactory();
    const Geometry geo = layout();
    const IRECT& b = GetRECT();

    g.FillRect(style_.background, b);
    g.FillRect(style_.bottomLine, IRECT(b.L, b.B - 1.f, b.R, b.B));

    const float nameRadius = geo.nameBox.H() * 0.25f;
    g.FillRoundRect(style_.fill, geo.nameBox, nameRadius);
    if (hovered_ == NameBox) g.FillRoundRect(style_.hover, geo.nameBox, nameRadius);
    g.DrawRoundRect(style_.frame, geo.nameBox, nameRadius, 1.f);

    const IRECT nameInside(geo.nameBox.L + geo.pad, geo.nameBox.T, geo.nameBox.R - geo.pad, geo.nameBox.B);
    if (name.empty()) {
        g.DrawText(text_.WithColor(style_.dim), "no preset", nameInside);
    } else {
        const bool modified = drawnModified_;
        // The name is fitted to the room left after the asterisk, so the modified mark stays
        // visible even after an ellipsis.
        const float markerWidth = modified ? g.MeasureText(text_, "*") : 0.f;
        std::string shown = fitWithEllipsis(name, nameInside.W() - markerWidth);
        if (modified) shown += "*";
        g.DrawText(text_.WithColor(style_.text), shown, nameInside);
    }

    drawArrow(g, geo.previous, Previous, true);
    drawArrow(g, geo.next, Next, false);

    const bool haveName = !name.empty();
    const bool deletable = haveName && !drawnFactory_;
    // armedName_ must still be the current name. If the preset changes elsewhere, the button shows
    // "Delete" again.
    const bool armed = deletable && name == armedName_;
    drawButton(g, geo.save, "Save", Save, haveName, false);
    drawButton(g, geo.saveAs, "Save as", SaveAs, true, false);
    drawButton(g, geo.remove, armed ? "Sure?" : "Delete", Delete, deletable, armed);

    if (showMenu_) drawMenuButton(g, geo.menu);
}

void PresetBarControl::drawArrow(Canvas& g, const IRECT& r, Region region, bool pointsLeft) {
    if (hovered_ == region && listNonEmpty_) g.FillRoundRect(style_.hover, r, r.H() * 0.25f);
    const IColor colour = listNonEmpty_ ? style_.text : style_.dim;
    const float cx = r.MW();
    const float cy = r.MH();
    // The arrow's base sits on one side of the centre and its tip on the other. For the left
    // arrow, the base is at cx + 0.22·w and the tip at cx - 0.22·w; with w 25.6, that is ±5.6 px.
    const float dx = (pointsLeft ? 0.22f : -0.22f) * r.W();
    const float dy = 0.26f * r.H();
    g.FillTriangle(colour, cx + dx, cy - dy, cx + dx, cy + dy, cx - dx, cy);
}

void PresetBarControl::drawButton(Canvas& g, const IRECT& r, const std::string& label, Region region, bool enabled,
                                  bool armed) {
    const float radius = r.H() * 0.25f;
    g.FillRoundRect(style_.fill, r, radius);
    if (hovered_ == region && enabled) g.FillRoundRect(style_.hover, r, radius);
    g.DrawRoundRect(armed ? style_.armed : style_.frame, r, radius, 1.f);
    const IColor labelColour = !enabled ? style_.dim : armed ? style_.armed : style_.text;
    g.DrawText(text_.WithColor(labelColour), label, r);
}

void PresetBarControl::drawMenuButton(Canvas& g, const IRECT& r) {
    const bool hovered = hovered_ == Menu;
    if (hovered) g.FillRoundRect(style_.hover, r, r.H() * 0.25f);
    const IColor colour = hovered ? style_.text : style_.dim;
    const float barWidth = 0.46f * r.W();
    const float barHeight = std::max(1.f, 0.085f * r.H());
    // Three bars: one at the centre and one 21% of the height above and below it.
    for (const float offset : {-0.21f, 0.f, 0.21f}) {
        const float cy = r.MH() + offset * r.H();
        g.FillRoundRect(
            colour,
            IRECT(r.MW() - 0.5f * barWidth, cy - 0.5f * barHeight, r.MW() + 0.5f * barWidth, cy + 0.5f * barHeight),
            0.5f * barHeight);
    }
}

void PresetBarControl::OnMouseDblClick(float x, float y, const framework::IMouseMod& mod) {
    // Stepping repeats; on every other element the second press is swallowed.
    const Region region = regionAt(x, y);
    if (region == Previous || region == Next) OnMouseDown(x, y, mod);
}

void PresetBarControl::OnMouseDown(float x, float y, const framework::IMouseMod&) {
    const Region region = regionAt(x, y);
    const std::string name = currentName();

    if (region == Delete) {
        // With no name, or with a factory preset, the click neither arms nor deletes.
        if (name.empty() || currentIsFactory()) return;
        // A second click on the same name removes it and reloads the list; otherwise the click
        // arms. Leaving the button disarms it, so both clicks must fall within one visit.
        if (armedName_ == name) {
            armedName_.clear();
            if (callbacks_.remove) callbacks_.remove(name);
            refreshList();
        } else {
            armedName_ = name;
        }
        SetDirty(false);
        return;
    }

    // Any click elsewhere disarms a pending delete.
    if (!armedName_.empty()) {
        armedName_.clear();
        SetDirty(false);
    }
    switch (region) {
    case Previous:
        step(-1);
        break;
    case Next:
        step(+1);
        break;
    case NameBox:
        openPresetMenu();
        break;
    case Save:
        // A factory preset stays as it is: its edits go to a preset of the user's, under a new name.
        if (!name.empty() && currentIsFactory()) {
            openNameEntry();
            break;
        }
        if (!name.empty() && callbacks_.save) callbacks_.save(name);
        SetDirty(false);
        break;
    case SaveAs:
        openNameEntry();
        break;
    case Menu:
        // This is reached only when showMenu_ is set: without it the menu rectangle is empty, so
        // regionAt never returns Menu.
        showMenu_(layout().menu);
        break;
    case Delete:
    case None:
        break;
    }
}

void PresetBarControl::OnMouseOver(float x, float y, const framework::IMouseMod&) {
    SetMouseIsOver(true);
    const Region region = regionAt(x, y);
    if (region == hovered_) return;
    // Entering the bar picks up presets saved or removed elsewhere (another instance, the user).
    if (hovered_ == None) refreshList();
    if (hovered_ == Delete) armedName_.clear();
    hovered_ = region;
    SetDirty(false);
}

void PresetBarControl::OnMouseOut() {
    SetMouseIsOver(false);
    // With nothing hovered and nothing armed, no redraw is needed.
    if (hovered_ == None && armedName_.empty()) return;
    hovered_ = None;
    armedName_.clear();
    SetDirty(false);
}

void PresetBarControl::step(int direction) {
    refreshList();
    const std::vector<Entry> entries = cachedEntries_;
    if (entries.empty()) return;
    const int count = static_cast<int>(entries.size());
    // The current preset is matched by name and group, so a user preset and a factory preset with
    // the same name stay distinct.
    const auto found = std::find(entries.begin(), entries.end(), Entry{currentName(), currentIsFactory()});
    int target = 0;
    if (found == entries.end()) {
        // If the current preset is not in the list, stepping back goes to the last entry and
        // stepping forward to the first.
        target = direction < 0 ? count - 1 : 0;
    } else {
        // Adding count keeps the remainder non-negative and makes the index wrap. With 5 entries,
        // stepping back from index 0 gives (0 - 1 + 5) % 5 = 4, and stepping forward from index 4
        // gives 0.
        target = (static_cast<int>(found - entries.begin()) + direction + count) % count;
    }
    load(entries[static_cast<size_t>(target)]);
    SetDirty(false);
}

void PresetBarControl::openPresetMenu() {
    refreshList();
    if (cachedEntries_.empty() || !GetUI()) return;
    const Entry current{currentName(), currentIsFactory()};
    presetMenu_.Clear();
    menuEntries_.clear();
    bool headingShown = false;
    for (const Entry& entry : cachedEntries_) {
        // A heading comes before the first factory entry, preceded by a separator only when user
        // entries came first. Each of these items gets an empty slot in menuEntries_, so menu
        // indices line up with entries.
        if (entry.factory && !headingShown) {
            if (!menuEntries_.empty()) {
                presetMenu_.AddSeparator();
                menuEntries_.emplace_back();
            }
            presetMenu_.AddItem(kFactoryHeading, false, false);
            menuEntries_.emplace_back();
            headingShown = true;
        }
        presetMenu_.AddItem(entry.name, entry == current);
        menuEntries_.emplace_back(entry);
    }
    // The menu opens at the name box; the choice comes back through OnPopupMenuSelection.
    GetUI()->CreatePopupMenu(*this, presetMenu_, layout().nameBox);
}

void PresetBarControl::OnPopupMenuSelection(framework::IPopupMenu* menu) {
    if (!menu) return;
    const int chosen = menu->GetChosenItemIdx();
    // The folder may have changed since the menu opened; only the entries it showed count.
    if (chosen < 0 || chosen >= static_cast<int>(menuEntries_.size())) return;
    const std::optional<Entry>& entry = menuEntries_[static_cast<size_t>(chosen)];
    // The heading and separator slots load nothing.
    if (!entry) return;
    load(*entry);
    SetDirty(false);
}

void PresetBarControl::openNameEntry() {
    if (!GetUI()) return;
    const IRECT nameBox = layout().nameBox;
    // The field is at least the preferred entry width and is centred on the name box. It is
    // prefilled with the current name and limited to kMaxNameLength.
    const float width = std::max(style_.scale * kPreferredEntryWidth, nameBox.W());
    const IRECT entry(nameBox.MW() - 0.5f * width, nameBox.T, nameBox.MW() + 0.5f * width, nameBox.B);
    GetUI()->CreateTextEntry(*this, text_, entry, currentName(), kMaxNameLength);
}

void PresetBarControl::OnTextEntryCompletion(const std::optional<std::string>& text) {
    // A cancelled entry or an absent save callback does nothing.
    if (!text || !callbacks_.save) return;
    const std::string name = framework::trimSpacesAndTabs(*text);
    // Spaces and tabs are trimmed, and a blank name is ignored. After saving, the list is fetched
    // again so the new name appears in stepping and in the menu.
    if (name.empty()) return;
    callbacks_.save(name);
    refreshList();
    SetDirty(false);
}

}  // namespace editor
