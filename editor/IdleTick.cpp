#include "core/Orvalline.h"

#include "editor/GainReductionMeterControl.h"
#include "editor/LayoutEditor.h"
#include "editor/StatusTexts.h"
#include "framework/graphics/IGraphics.h"

namespace {

// [UI thread] The largest reduction since the last tick goes to the meter with the tag, if any.
void UpdateReductionMeter(framework::IGraphics& ui, int tag, float peakDb,
                          editor::GainReductionMeterControl::Clock::time_point now) {
    if (auto* meter = dynamic_cast<editor::GainReductionMeterControl*>(ui.GetControlWithTag(tag)))
        meter->Update(peakDb, now);
}

} // namespace

void Orvalline::OnIdle() {
    inputMeter_.transmit([this](const framework::MeterMessage& message) { deliverMeterMessage(message); });
    outputMeter_.transmit([this](const framework::MeterMessage& message) { deliverMeterMessage(message); });

    applyRequestedEditorSize();
    framework::IGraphics* ui = GetUI();
    if (ui)
        screenScale_.store(ui->GetScreenScale());
    publishEditorSize();

    if (colourThemeIndex_.load() == kDawColourTheme) {
        const std::optional<uint32_t> colour = TrackColour();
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

    if (std::string label = TrackLabel(); label != trackLabelText_) {
        trackLabelText_ = std::move(label);
        if (auto* title = ui ? dynamic_cast<framework::ITextControl*>(ui->GetControlWithTag(editor::kTagTitle)) : nullptr)
            title->SetStr(editor::TitleText(trackLabelText_));
    }

    runPendingSave();
    trackPresetEdits();

    if (!ui)
        return;
    const auto now = editor::GainReductionMeterControl::Clock::now();
    // The cells are emptied whether or not a meter shows them.
    UpdateReductionMeter(*ui, editor::kTagLeftReductionMeter, TakeLeftStagePeakDb(), now);
    UpdateReductionMeter(*ui, editor::kTagKr2bReductionMeter, TakeKr2bPeakDb(), now);

    std::string footer = editor::FooterText(kVersionText, GetParam(kAutoGain).value() >= 0.5, AutoGainDb());
    if (footer != footerText_) {
        if (auto* text = dynamic_cast<framework::ITextControl*>(ui->GetControlWithTag(editor::kTagFooter))) {
            text->SetStr(footer);
            footerText_ = std::move(footer);
        }
    }
}
