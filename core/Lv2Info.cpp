#include "core/Lv2Info.h"

#include "core/Orvalline.h"

namespace {

constexpr float kGainReductionRangeDb = 40.0f;

framework::lv2::PluginInfo makeInfo() {
    framework::lv2::PluginInfo info;
    info.uri = "https://moorbeckle.example/plugins/orvalline";
    info.name = "Orvalline";
    info.pluginClass = "CompressorPlugin";
    info.binary = "Orvalline.so";
    info.create = [] { return std::make_unique<Orvalline>(); };
    // Each run takes the stage's largest gain reduction of that block.
    info.outputs = {
        {"Left Gain Reduction", "dB", 0.0f, kGainReductionRangeDb,
         [](framework::PluginBase& plugin) { return static_cast<Orvalline&>(plugin).TakeLeftStagePeakDb(); }},
        {"KR-2B Gain Reduction", "dB", 0.0f, kGainReductionRangeDb,
         [](framework::PluginBase& plugin) { return static_cast<Orvalline&>(plugin).TakeKr2bPeakDb(); }},
    };
    return info;
}

} // namespace

const framework::lv2::PluginInfo& OrvallineLv2Info() {
    static const framework::lv2::PluginInfo info = makeInfo();
    return info;
}
