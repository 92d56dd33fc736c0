#include "core/Orvalline.h"

#include "product/Parameters.h"

#include <cstdio>

namespace core {

std::string Orvalline::trackLabel() const {
    char label[561];
    if (const framework::HostTrack* host = GetHostTrack()) {
        if (const std::optional<framework::HostTrack::Name> track = host->name()) {
            if (!track->name.empty())
                std::snprintf(label, sizeof label, "#%d: %s", track->number, track->name.c_str());
            else
                std::snprintf(label, sizeof label, "#%d", track->number);
            return label;
        }
    }
    const framework::ChannelContextInfo channel = GetChannelContext();
    if (!channel.name.empty()) {
        std::snprintf(label, sizeof label, "#%d: %s", static_cast<int>(channel.index), channel.name.c_str());
        return label;
    }
    return {};
}

std::optional<uint32_t> Orvalline::trackColour() const {
    if (const framework::HostTrack* host = GetHostTrack())
        if (const std::optional<uint32_t> colour = host->colour()) return colour;
    const uint32_t channelColour = GetChannelContext().colour;
    if (channelColour >= 0x1000000u)  // non-zero alpha
        return channelColour & 0xFFFFFFu;
    return std::nullopt;
}

std::optional<double> Orvalline::ReportedGainReductionDb() const {
    if (GetHostBypass() || GetParam(product::kBypass).value() >= 0.5) return 0.0;
    return 0.0 - static_cast<double>(totalGainReductionDb());
}

}  // namespace core
