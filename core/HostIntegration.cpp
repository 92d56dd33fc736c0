#include "core/Orvalline.h"

#include "product/Parameters.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace core {

namespace {

// REAPER hands numbers over as doubles; out-of-range or NaN values must not reach an int cast.
int truncateToInt(double value) {
    if (!(value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
        return 0;
    return static_cast<int>(value);
}

}  // namespace

vst3::tresult Orvalline::Initialize(vst3::FUnknown* hostContext) {
    void* reaper = nullptr;
    if (!reaperHost_ && hostContext &&
        hostContext->queryInterface(vst3::IReaperHostApplication::iid.bytes, &reaper) == vst3::kResultOk && reaper) {
        reaperHost_ = static_cast<vst3::IReaperHostApplication*>(reaper);
        getSetTrackInfoString_ =
            reinterpret_cast<GetSetTrackInfoString>(reaperHost_->getReaperApi("GetSetMediaTrackInfo_String"));
        getTrackInfoValue_ = reinterpret_cast<GetTrackInfoValue>(reaperHost_->getReaperApi("GetMediaTrackInfo_Value"));
        colourFromNative_ = reinterpret_cast<ColourFromNative>(reaperHost_->getReaperApi("ColorFromNative"));
    }
    return PluginBase::Initialize(hostContext);
}

vst3::FUnknown* Orvalline::QueryExtraInterface(const vst3::int8* interfaceId) {
    if (vst3::IGainReductionInfo::iid.matches(interfaceId)) return &gainReductionReport_;
    return nullptr;
}

std::string Orvalline::trackLabel() const {
    if (reaperHost_ && getSetTrackInfoString_ && getTrackInfoValue_) {
        if (void* track = reaperHost_->getReaperParent(1)) {
            char name[512] = {};
            if (getSetTrackInfoString_(track, "P_NAME", name, false)) {
                name[sizeof name - 1] = '\0';
                const int number = truncateToInt(getTrackInfoValue_(track, "IP_TRACKNUMBER"));
                char label[561];
                if (name[0] != '\0')
                    std::snprintf(label, sizeof label, "#%d: %s", number, name);
                else
                    std::snprintf(label, sizeof label, "#%d", number);
                return label;
            }
        }
    }
    const framework::ChannelContextInfo channel = GetChannelContext();
    if (!channel.name.empty()) {
        char label[561];
        std::snprintf(label, sizeof label, "#%d: %s", static_cast<int>(channel.index), channel.name.c_str());
        return label;
    }
    return {};
}

std::optional<uint32_t> Orvalline::trackColour() const {
    if (reaperHost_ && getTrackInfoValue_ && colourFromNative_) {
        if (void* track = reaperHost_->getReaperParent(1)) {
            constexpr int kCustomColourFlag = 0x1000000;
            const int colour = truncateToInt(getTrackInfoValue_(track, "I_CUSTOMCOLOR"));
            if (colour & kCustomColourFlag) {
                int red = 0;
                int green = 0;
                int blue = 0;
                colourFromNative_(colour & 0xFFFFFF, &red, &green, &blue);
                return static_cast<uint32_t>((red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
            }
        }
    }
    const uint32_t channelColour = GetChannelContext().colour;
    if (channelColour >= 0x1000000u)  // non-zero alpha
        return channelColour & 0xFFFFFFu;
    return std::nullopt;
}

double Orvalline::gainReductionReportDb() const {
    if (GetHostBypass() || GetParam(product::kBypass).value() >= 0.5) return 0.0;
    return 0.0 - static_cast<double>(totalGainReductionDb());
}

vst3::tresult GainReductionReport::queryInterface(const vst3::TUID interfaceId, void** object) {
    if (vst3::FUnknown* com = owner_.ComObject()) return com->queryInterface(interfaceId, object);
    if (!object) return vst3::kInvalidArgument;
    *object = vst3::IGainReductionInfo::iid.matches(interfaceId) ? this : nullptr;
    return *object ? vst3::kResultOk : vst3::kNoInterface;
}

vst3::uint32 GainReductionReport::addRef() {
    vst3::FUnknown* com = owner_.ComObject();
    return com ? com->addRef() : 1;
}

vst3::uint32 GainReductionReport::release() {
    vst3::FUnknown* com = owner_.ComObject();
    return com ? com->release() : 1;
}

double GainReductionReport::getGainReductionValueInDb() { return owner_.gainReductionReportDb(); }

}  // namespace core
