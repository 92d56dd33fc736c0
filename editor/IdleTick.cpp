#include "core/Orvalline.h"

#include "framework/graphics/IGraphics.h"

void Orvalline::OnIdle() {
    inputMeter_.transmit([this](const framework::MeterMessage& message) { deliverMeterMessage(message); });
    outputMeter_.transmit([this](const framework::MeterMessage& message) { deliverMeterMessage(message); });

    if (framework::IGraphics* ui = GetUI())
        screenScale_ = ui->GetScreenScale();

    if (colourThemeIndex_.load() == kDawColourTheme) {
        const std::optional<uint32_t> colour = TrackColour();
        const int key = colour ? static_cast<int>(*colour) : -1;
        if (key != lastTrackColour_) {
            lastTrackColour_ = key;
            relayoutRequested_.store(true);
        }
    }

    relayoutRequested_.exchange(false);

    if (std::string label = TrackLabel(); label != trackLabelText_)
        trackLabelText_ = std::move(label);
}
