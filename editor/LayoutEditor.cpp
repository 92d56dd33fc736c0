#include "editor/LayoutEditor.h"

#include "editor/CornerScaleControl.h"
#include "editor/EditorSession.h"
#include "editor/GainReductionMeterControl.h"
#include "editor/HistoryButtonsControl.h"
#include "editor/LevelMeterControl.h"
#include "editor/ModelSwitchControl.h"
#include "editor/PillToggleControl.h"
#include "editor/PresetBarControl.h"
#include "editor/RatioButtonsControl.h"
#include "editor/RingKnobControl.h"
#include "editor/SettingsMenuControl.h"
#include "editor/SlotToggleControl.h"
#include "editor/StatusTexts.h"
#include "editor/SwapOrderControl.h"
#include "editor/UpdatePillControl.h"
#include "editor/ValueEntryControl.h"
#include "framework/graphics/IGraphics.h"
#include "presets/PresetSession.h"
#include "product/Identity.h"
#include "product/Parameters.h"
#include "updates/UpdateCheck.h"

#include <cstdio>
#include <memory>
#include <string>

namespace editor {

using framework::EAlign;
using framework::IColor;
using framework::IGraphics;
using framework::IRECT;
using framework::IText;
using enum product::ParamIndex;

namespace {

constexpr const char* kRegular = "Roboto-Regular";
constexpr const char* kCondensedBold = "RobotoCondensed-Bold";

constexpr IColor kWindowBackground{255, 10, 10, 10};
constexpr IColor kPanel{255, 20, 20, 20};
constexpr IColor kText{255, 250, 250, 250};
constexpr IColor kDimText107{107, 250, 250, 250};
constexpr IColor kDimText77{77, 250, 250, 250};
constexpr IColor kSeparatorText{51, 250, 250, 250};
constexpr IColor kDivider{18, 250, 250, 250};
constexpr IColor kStageShade{173, 20, 20, 20};
constexpr IColor kTransparent{0, 0, 0, 0};

struct TextStyles {
    IText title{25.f, kText, kCondensedBold, EAlign::Near};
    IText modelBold{19.f, kText, kCondensedBold, EAlign::Near};
    IText modelSeparator{19.f, kSeparatorText, kRegular, EAlign::Near};
    IText modeBold{13.f, kText, kCondensedBold, EAlign::Near};
    IText modeSeparator{13.f, kSeparatorText, kRegular, EAlign::Near};
    IText pill11{11.f, kText, kRegular};
    IText pill10{10.f, kText, kRegular};
    IText captionSmall{10.5f, kDimText107, kRegular};
    IText knobCaption{13.f, kText, kRegular};
    IText knobValue{11.5f, kDimText107, kRegular};
    IText ratio{11.5f, kText, kRegular};
    IText meterValue{11.5f, kText, kRegular};
    IText tick{9.f, kDimText77, kRegular};
    IText levelScale{8.5f, kDimText77, kRegular, EAlign::Near};
    IText logoText{15.f, kDimText107, kCondensedBold, EAlign::Near};
    IText footer{12.f, kDimText77, kRegular, EAlign::Far};
};

// Where the value arc of a knob starts.
enum class Anchor { Middle, Minimum };

// The title at its full width; the update pill narrows it while an update is shown.
constexpr IRECT kTitleBounds(28.f, 48.f, 560.f, 82.f);

// In the top bar, between the preset buttons and the menu button, at the height of its elements.
constexpr IRECT kHistoryBounds(548.f, 5.76f, 592.f, 26.24f);
constexpr IRECT kSlotToggleBounds(608.f, 5.76f, 656.f, 26.24f);

constexpr float kStageTop = 136.f;
constexpr float kStageBottom = 456.f;
constexpr float kLeftStageWidth = 300.f;
constexpr float kKr2bStageWidth = 212.f;

// The top bar's look, shared by the preset bar and the controls beside it.
PresetBarStyle presetBarStyle() {
    PresetBarStyle style;
    style.textStyle = IText(11.f, kText, kRegular);
    return style;
}

class EditorBuilder {
public:
    EditorBuilder(EditorSession& session, IGraphics& graphics)
        : session_(session), plugin_(session.plugin()), graphics_(graphics), accent_(session.accentColour(255)) {
        knobStyle_.valueArc = accent_;
    }

    void build(const std::string& title, int order, int leftModel);

private:
    template <class Control, class... Args>
    Control* add(Args&&... args) {
        return graphics_.Attach(std::make_unique<Control>(std::forward<Args>(args)...));
    }
    bool isOn(int param) const { return plugin_.GetParam(param).value() >= 0.5; }

    void addCaption(float x, float top, const std::string& text, const IText& style) {
        add<framework::ICaptionControl>(IRECT(x - 60.f, top, x + 60.f, top + 15.f), text, style, kTransparent);
    }
    void addDivider(float x) { add<framework::IPanelControl>(IRECT(x, 112.f, x + 1.f, 440.f), kDivider); }
    void addKnob(int param, float cx, float cy, float diameter, float captionTop, const std::string& caption,
                 Anchor anchor);
    void addStageShade(float left, float right, const char* group, int bypassParam);
    void addStageBypassPill(float left, float top, float right, float bottom, int param);
    void addReductionMeter(int tag, const IRECT& bounds, const IRECT& bar);
    // A level meter with its caption centred above it.
    void addLevelMeter(int tag, const char* caption, const IRECT& bounds, LevelMeterControl::ScaleSide side);

    // The settings menu with the update pill, then the preset bar that opens the menu.
    void addSettingsMenuUpdatePillAndPresetBar();
    // The undo and redo arrows and the A|B toggle in the top bar's free space, and the keys.
    void addHistoryAndSlots();
    void addInputColumn();
    void addLeftStage(float a, bool krXt);
    void addKr2bStage(float b);
    void addOutputColumn();
    void addFooter();

    EditorSession& session_;
    framework::PluginBase& plugin_;
    IGraphics& graphics_;
    IColor accent_;
    TextStyles styles_;
    KnobStyle knobStyle_;
};

void EditorBuilder::addKnob(int param, float cx, float cy, float diameter, float captionTop, const std::string& caption,
                            Anchor anchor) {
    const float half = 0.5f * diameter;
    add<RingKnobControl>(IRECT(cx - half, cy - half, cx + half, cy + half), param, knobStyle_,
                         anchor == Anchor::Middle ? 0.f : RingKnobControl::kMinAngle);
    addCaption(cx, captionTop, caption, styles_.knobCaption);
    add<ValueEntryControl>(IRECT(cx - 60.f, captionTop + 18.f, cx + 60.f, captionTop + 32.f), param, styles_.knobValue);
}

void EditorBuilder::addStageShade(float left, float right, const char* group, int bypassParam) {
    auto shade = std::make_unique<framework::IPanelControl>(IRECT(left, kStageTop, right, kStageBottom), kStageShade);
    shade->SetIgnoreMouse(true);
    shade->Hide(!isOn(bypassParam));
    graphics_.AttachControl(std::move(shade), framework::kNoTag, group);
}

void EditorBuilder::addStageBypassPill(float left, float top, float right, float bottom, int param) {
    add<PillToggleControl>(IRECT(left, top, right, bottom), param, "ACTIVE", "BYPASSED", styles_.pill10, 1.f, accent_,
                           true);
}

void EditorBuilder::addReductionMeter(int tag, const IRECT& bounds, const IRECT& bar) {
    graphics_.AttachControl(std::make_unique<GainReductionMeterControl>(bounds, bar, styles_.captionSmall,
                                                                        styles_.meterValue, styles_.tick),
                            tag);
}

void EditorBuilder::addLevelMeter(int tag, const char* caption, const IRECT& bounds,
                                  LevelMeterControl::ScaleSide side) {
    addCaption(bounds.MW(), 110.f, caption, styles_.captionSmall);
    graphics_.AttachControl(
        std::make_unique<LevelMeterControl>(bounds, accent_, 16.f, 14.f, styles_.meterValue, styles_.levelScale, side),
        tag);
}

void EditorBuilder::addInputColumn() {
    addLevelMeter(kTagInputMeter, "IN", IRECT(22.f, 132.f, 82.f, 328.f), LevelMeterControl::ScaleSide::Left);
    addKnob(kInput, 62.f, 372.f, 52.f, 404.f, "INPUT", Anchor::Middle);
    addDivider(112.f);
}

void EditorBuilder::addLeftStage(float a, bool krXt) {
    add<ModelSwitchControl>(IRECT(a + 24.f, 108.f, a + 200.f, 134.f), kLeftModel, "KR-40", "KR-XT", styles_.modelBold,
                            styles_.modelSeparator, 6.f);
    addCaption(a + 37.f, 148.f, "RATIO", styles_.captionSmall);

    const IRECT ratioRow(a + 24.f, 164.f, a + 268.f, 190.f);
    float rowBase = 330.f;
    if (!krXt) {
        add<RatioButtonsControl>(
            ratioRow, kRatio,
            std::vector<RatioButtonsControl::Item>{
                {"4", 44.f, -1}, {"8", 44.f, -1}, {"12", 44.f, -1}, {"20", 44.f, -1}, {"ALL", 44.f, -1}},
            styles_.ratio, accent_, 6.f);
        addKnob(kDrive, a + 58.f, 264.f, 64.f, 304.f, "DRIVE", Anchor::Middle);
        addKnob(kAttack, a + 150.f, 264.f, 64.f, 304.f, "ATTACK", Anchor::Minimum);
        addKnob(kRelease, a + 242.f, 264.f, 64.f, 304.f, "RELEASE", Anchor::Minimum);
    } else {
        // Shown in musical order; the parameter keeps its own value order ("4", "6", "10", "Nuke", "2").
        add<RatioButtonsControl>(
            ratioRow, kXtRatio,
            std::vector<RatioButtonsControl::Item>{
                {"2", 44.f, 4}, {"4", 44.f, 0}, {"6", 44.f, 1}, {"10", 44.f, 2}, {"NUKE", 44.f, 3}},
            styles_.ratio, accent_, 6.f);
        addKnob(kXtDrive, a + 58.f, 264.f, 64.f, 304.f, "DRIVE", Anchor::Minimum);
        addKnob(kXtAttack, a + 150.f, 264.f, 64.f, 304.f, "ATTACK", Anchor::Minimum);
        addKnob(kXtRelease, a + 242.f, 264.f, 64.f, 304.f, "RELEASE", Anchor::Minimum);
        const int switches[3] = {kXtDistortion, kXtSaturation, kXtWarmth};
        const char* words[3] = {"DIST", "SAT", "WARMTH"};
        for (int i = 0; i < 3; ++i) {
            const float left = a + 24.f + 87.f * static_cast<float>(i);
            add<PillToggleControl>(IRECT(left, 344.f, left + 78.f, 368.f), switches[i], words[i], words[i],
                                   styles_.pill10, 1.f, accent_, false);
        }
        rowBase = 352.f;
    }
    addReductionMeter(kTagLeftReductionMeter, IRECT(a + 14.f, rowBase + 32.f, a + 286.f, rowBase + 86.f),
                      IRECT(a + 24.f, rowBase + 56.f, a + 276.f, rowBase + 68.f));
    addStageShade(a, a + kLeftStageWidth, kLeftShadeGroup, kLeftBypass);
    addStageBypassPill(a + 194.f, 110.f, a + 280.f, 134.f, kLeftBypass);
}

void EditorBuilder::addKr2bStage(float b) {
    add<framework::ICaptionControl>(IRECT(b + 22.f, 108.f, b + 150.f, 134.f), "KR-2B", styles_.modelBold, kTransparent);
    add<ModelSwitchControl>(IRECT(b + 22.f, 138.f, b + 150.f, 156.f), kKr2bMode, "COMP", "LIMIT", styles_.modeBold,
                            styles_.modeSeparator, 5.f);
    addKnob(kPeakReduction, b + 106.f, 250.f, 92.f, 304.f, "PEAK REDUCTION", Anchor::Minimum);
    addReductionMeter(kTagKr2bReductionMeter, IRECT(b + 12.f, 362.f, b + 200.f, 416.f),
                      IRECT(b + 22.f, 386.f, b + 190.f, 398.f));
    addStageShade(b, b + kKr2bStageWidth, kKr2bShadeGroup, kKr2bBypass);
    addStageBypassPill(b + 108.f, 110.f, b + 194.f, 134.f, kKr2bBypass);
}

void EditorBuilder::addOutputColumn() {
    addLevelMeter(kTagOutputMeter, "OUT", IRECT(638.f, 132.f, 698.f, 236.f), LevelMeterControl::ScaleSide::Right);
    addKnob(kMix, 658.f, 276.f, 44.f, 304.f, "MIX", Anchor::Minimum);
    addKnob(kOutput, 658.f, 372.f, 52.f, 404.f, "OUTPUT", Anchor::Middle);
}

void EditorBuilder::addFooter() {
    char arcStyle[64];
    std::snprintf(arcStyle, sizeof arcStyle, "#accent-arc { stroke: #%02x%02x%02x !important; }", accent_.R, accent_.G,
                  accent_.B);
    const framework::ISVG logo = graphics_.LoadSVG("orvalline-lockup.svg", arcStyle);
    if (logo.IsValid() && logo.H() > 0.f)
        add<framework::ISVGControl>(IRECT(28.f, 472.f, 28.f + 22.f * logo.W() / logo.H(), 494.f), logo);
    else
        add<framework::ICaptionControl>(IRECT(28.f, 474.f, 300.f, 492.f), kUntitled, styles_.logoText, kTransparent);
    graphics_.AttachControl(
        std::make_unique<framework::ITextControl>(IRECT(300.f, 475.f, 696.f, 491.f), "", styles_.footer, kTransparent),
        kTagFooter);
}

void EditorBuilder::addSettingsMenuUpdatePillAndPresetBar() {
    // The callbacks outlive this builder: they hold the session, the plug-in, the services and the
    // controls.
    EditorSession& session = session_;
    framework::PluginBase& plugin = plugin_;
    updates::UpdateCheck& updates = session.updates();
    presets::PresetSession& presetSession = session.presets();

    auto pill = std::make_unique<UpdatePillControl>(
        IRECT(420.f, 47.f, 580.f, 77.f),
        UpdatePillStyle{IColor(255, 252, 120, 92), IColor(255, 253, 146, 124), IColor(255, 10, 10, 10), styles_.pill11},
        updates, [&graphics = graphics_](const IRECT& pillRect) {
            fitTitleBesidePill(graphics, kTagTitle, kTitleBounds, pillRect);
        });
    UpdatePillControl& updatePill = *pill;

    SettingsCallbacks settings;
    settings.windowScale = [&session] { return session.currentWindowScale(); };
    settings.setWindowScale = [&session](float scale) { session.setWindowScale(scale); };
    settings.theme = [&session] { return session.colourThemeIndex(); };
    settings.setTheme = [&session](int theme) { session.setColourTheme(theme); };
    settings.autoGain = [&plugin] { return plugin.GetParam(kAutoGain).value() >= 0.5; };
    // One user edit, so the host records the menu choice as a single undo step.
    settings.setAutoGain = [&plugin](bool on) {
        plugin.BeginInformHostOfParamChange(kAutoGain);
        plugin.SendParameterValueFromUI(kAutoGain, on ? 1.0 : 0.0);
        plugin.EndInformHostOfParamChange(kAutoGain);
    };
    settings.updateRows = [&updates] { return updates.settingsMenuRows(); };
    settings.updateSelected = [&updates, &updatePill](int index) {
        updates.settingsMenuRowChosen(index);
        updatePill.SetDirty(false);
    };
    settings.copyAToB = [&source = session.source()] { source.copyAToB(); };
    SettingsMenuControl& menu = *add<SettingsMenuControl>(product::kVersionText, std::move(settings));
    graphics_.AttachControl(std::move(pill));

    const PresetBarStyle barStyle = presetBarStyle();
    PresetBarCallbacks presets;
    presets.listNames = [&presetSession] { return presetSession.presetNames(); };
    presets.currentName = [&presetSession] { return presetSession.currentPresetName(); };
    presets.load = [&presetSession](const std::string& name) { presetSession.loadPresetNamed(name); };
    presets.save = [&presetSession](const std::string& name) { presetSession.requestSavePreset(name); };
    presets.remove = [&presetSession](const std::string& name) { presetSession.deletePresetNamed(name); };
    presets.modified = [&presetSession] { return presetSession.presetShownModified(); };
    presets.listFactoryNames = [&presetSession] { return presetSession.factoryPresetNames(); };
    presets.loadFactory = [&presetSession](const std::string& name) { presetSession.loadFactoryPresetNamed(name); };
    presets.currentIsFactory = [&presetSession] { return presetSession.currentPresetIsFactory(); };
    add<PresetBarControl>(IRECT(0.f, 0.f, 720.f, 32.f), barStyle, std::move(presets),
                          [&menu](const IRECT& anchor) { menu.showMenu(anchor); });
}

void EditorBuilder::addHistoryAndSlots() {
    EditorSource& source = session_.source();
    HistoryCallbacks history;
    history.canUndo = [&source] { return source.canUndo(); };
    history.canRedo = [&source] { return source.canRedo(); };
    history.undo = [&source] { source.undo(); };
    history.redo = [&source] { source.redo(); };
    PresetBarStyle style = presetBarStyle();
    add<HistoryButtonsControl>(kHistoryBounds, style, std::move(history));
    style.textStyle.font = kCondensedBold;
    add<SlotToggleControl>(kSlotToggleBounds, style, accent_,
                           SlotCallbacks{[&source] { return source.shownSlot(); }, [&source] { source.swapSlots(); }});

    // Ctrl+Z takes back, Ctrl+Shift+Z makes again.
    graphics_.SetKeyHandler([&source](const framework::IKeyPress& key) {
        if (!key.control || key.text != "z") return false;
        if (key.shift)
            source.redo();
        else
            source.undo();
        return true;
    });
}

void EditorBuilder::build(const std::string& title, int order, int leftModel) {
    graphics_.LoadFont(kRegular, "Roboto-Regular.ttf");
    graphics_.LoadFont(kCondensedBold, "RobotoCondensed-Bold.ttf");

    graphics_.AttachPanelBackground(kWindowBackground);
    graphics_.EnableMouseOver(true);
    add<framework::IPanelControl>(IRECT(14.f, 96.f, 706.f, 456.f), kPanel);

    graphics_.AttachControl(std::make_unique<framework::ITextControl>(kTitleBounds, title, styles_.title, kTransparent),
                            kTagTitle);
    add<PillToggleControl>(IRECT(590.f, 47.f, 696.f, 77.f), kBypass, "ACTIVE", "BYPASSED", styles_.pill11, 1.f, accent_,
                           true);
    addSettingsMenuUpdatePillAndPresetBar();
    addHistoryAndSlots();

    addInputColumn();

    const bool kr2bFirst = order == 1;
    const float a = kr2bFirst ? 326.f : 113.f;
    const float b = kr2bFirst ? 113.f : 414.f;
    const float m = kr2bFirst ? 325.f : 413.f;
    addLeftStage(a, leftModel == 1);
    addKr2bStage(b);

    addDivider(m);
    auto swap = std::make_unique<SwapOrderControl>(IRECT(m - 13.5f, 262.f, m + 14.5f, 290.f), kOrder, accent_);
    swap->SetTooltip(leftModel == 1 ? "Swap the order of KR-XT and KR-2B" : "Swap the order of KR-40 and KR-2B");
    graphics_.AttachControl(std::move(swap));
    // "Key" above the swap, on the divider, where neither stage draws in either order; lit while
    // the detectors hear the key input. The idle tick keeps its tooltip on the key's state.
    graphics_.AttachControl(std::make_unique<PillToggleControl>(IRECT(m - 22.f, 228.f, m + 23.f, 246.f), kKey, "KEY",
                                                                "EXT", styles_.pill10, 1.f, accent_, false),
                            kTagKeyPill);
    addDivider(626.f);

    addOutputColumn();
    addFooter();
    add<CornerScaleControl>(IRECT(706.f, 494.f, 718.f, 506.f), 0.75f, 2.f, IColor(36, 250, 250, 250),
                            IColor(90, 250, 250, 250));
}

}  // namespace

void layoutEditor(EditorSession& session, IGraphics& graphics, const std::string& title, int order, int leftModel) {
    EditorBuilder(session, graphics).build(title, order, leftModel);
}

}  // namespace editor
