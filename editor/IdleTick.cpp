#include "editor/EditorSession.h"

#include "editor/ColourThemes.h"
#include "editor/GainReductionMeterControl.h"
#include "editor/LayoutEditor.h"
#include "editor/StatusTexts.h"
#include "framework/graphics/IGraphics.h"
#include "product/Identity.h"
#include "product/Parameters.h"

namespace editor {

namespace {

// [UI thread] The largest reduction since the last tick goes to the meter with the tag, if any.
void updateReductionMeter(framework::IGraphics& ui, int tag, float peakDb,
                          GainReductionMeterControl::Clock::time_point now) {
    if (auto* meter = dynamic_cast<GainReductionMeterControl*>(ui.GetControlWithTag(tag))) meter->update(peakDb, now);
}

}  // namespace

void EditorSession::OnIdle() {
    applyRequestedEditorSize();
    framework::IGraphics* ui = plugin_.GetUI();
    if (ui) screenScale_.store(ui->GetScreenScale());
    publishEditorSize();

    if (colourThemeIndex_.load() == DawColourTheme) {
        const std::optional<uint32_t> colour = source_.trackColour();
        const int key = colour ? static_cast<int>(*colour) : -1;
        if (key != lastTrackColour_) {
            lastTrackColour_ = key;
            relayoutRequested_.store(true);
        }
    }

    // Taken once per tick, so any number of triggers since the last tick rebuild once.
    if (relayoutRequested_.exchange(false) && ui) {
        ui->RemoveAllControls();
        LayoutUI(*ui);
        ui->UpdateControlsFromParameters();
        ui->SetAllControlsDirty();
    }

    if (std::string label = source_.trackLabel(); label != trackLabelText_) {
        trackLabelText_ = std::move(label);
        if (auto* title = ui ? dynamic_cast<framework::ITextControl*>(ui->GetControlWithTag(kTagTitle)) : nullptr)
            title->SetStr(titleText(trackLabelText_));
    }

    if (!ui) return;
    const auto now = GainReductionMeterControl::Clock::now();
    // The cells are emptied whether or not a meter shows them.
    updateReductionMeter(*ui, kTagLeftReductionMeter, source_.takeLeftStagePeakDb(), now);
    updateReductionMeter(*ui, kTagKr2bReductionMeter, source_.takeKr2bPeakDb(), now);

    if (framework::IControl* pill = ui->GetControlWithTag(kTagKeyPill)) {
        std::string key = keyText(plugin_.GetParam(product::kKey).value() >= 0.5, source_.keySignal());
        if (key != pill->GetTooltip()) pill->SetTooltip(std::move(key));
    }

    std::string footer =
        footerText(product::kVersionText, plugin_.GetParam(product::kAutoGain).value() >= 0.5, source_.autoGainDb());
    if (footer != footerText_) {
        if (auto* text = dynamic_cast<framework::ITextControl*>(ui->GetControlWithTag(kTagFooter))) {
            text->SetStr(footer);
            footerText_ = std::move(footer);
        }
    }
}

}  // namespace editor
