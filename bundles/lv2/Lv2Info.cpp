#include "bundles/lv2/Lv2Info.h"

#include "core/Orvalline.h"
#include "product/ControlTags.h"
#include "product/Identity.h"
#include "product/Parameters.h"

#include <algorithm>
#include <cmath>

namespace bundles {

namespace {

constexpr float kGainReductionRangeDb = 40.0f;
constexpr float kLowestLevelDb = -90.0f;
constexpr float kHighestLevelDb = 24.0f;

// The auto gain's reach: the input's 18 dB down, up to both stages' full reduction made up.
constexpr float kLowestAutoGainDb = -24.0f;
constexpr float kHighestAutoGainDb = 96.0f;

// Output port order.
enum Output { kLeftReduction, kKr2bReduction, kInputPeak, kInputAverage, kOutputPeak, kOutputAverage, kAutoGain };

float toDb(float level) {
    return level > 0.0f ? std::clamp(20.0f * std::log10(level), kLowestLevelDb, kHighestLevelDb) : kLowestLevelDb;
}

float fromDb(float db) { return db <= kLowestLevelDb ? 0.0f : std::pow(10.0f, db / 20.0f); }

// [audio thread] Each block's largest gain reduction per stage, and the meters' latest levels.
void readOutputs(framework::PluginBase& plugin, float* values) {
    auto& orvalline = static_cast<core::Orvalline&>(plugin);
    values[kLeftReduction] = orvalline.takeLeftStagePeakDb();
    values[kKr2bReduction] = orvalline.takeKr2bPeakDb();
    values[kAutoGain] = orvalline.autoGainDb();
    orvalline.transmitMeters([values](const framework::MeterMessage& message) {
        const bool input = message.controlTag == product::kTagInputMeter;
        values[input ? kInputPeak : kOutputPeak] = toDb(message.levels[0].peak);
        values[input ? kInputAverage : kOutputAverage] = toDb(message.levels[0].average);
    });
}

// [UI thread] What the DSP instance measured, shown by the editor's meters.
void showOutputs(framework::PluginBase& plugin, const float* values) {
    auto& orvalline = static_cast<core::Orvalline&>(plugin);
    orvalline.raiseStagePeaks(values[kLeftReduction], values[kKr2bReduction]);
    orvalline.showAutoGainDb(values[kAutoGain]);
    const struct {
        int tag;
        Output peak, average;
    } meters[] = {{product::kTagInputMeter, kInputPeak, kInputAverage},
                  {product::kTagOutputMeter, kOutputPeak, kOutputAverage}};
    for (const auto& meter : meters) {
        framework::MeterMessage message;
        message.controlTag = meter.tag;
        message.channelCount = 1;
        message.levels[0] = {fromDb(values[meter.peak]), fromDb(values[meter.average])};
        orvalline.showMeterMessage(message);
    }
}

framework::lv2::PluginInfo makeInfo() {
    framework::lv2::PluginInfo info;
    info.uri = "https://moorbeckle.example/plugins/orvalline";
    info.name = product::kName;
    info.maker = product::kMakerName;
    info.vendorVersion = product::kVendorVersion;
    info.pluginClass = "CompressorPlugin";
    info.binary = "Orvalline.so";
    info.uiBinary = "OrvallineUI.so";
    info.create = [] { return std::make_unique<core::Orvalline>(); };
    info.outputs = {
        {"Left Gain Reduction", "dB", 0.0f, kGainReductionRangeDb, 0.0f},
        {"KR-2B Gain Reduction", "dB", 0.0f, kGainReductionRangeDb, 0.0f},
        {"Input Peak", "dB", kLowestLevelDb, kHighestLevelDb, kLowestLevelDb},
        {"Input Level", "dB", kLowestLevelDb, kHighestLevelDb, kLowestLevelDb},
        {"Output Peak", "dB", kLowestLevelDb, kHighestLevelDb, kLowestLevelDb},
        {"Output Level", "dB", kLowestLevelDb, kHighestLevelDb, kLowestLevelDb},
        // The value the editor's footer shows. "auto_gain" is the Auto Gain switch's symbol.
        {"Auto Gain Applied", "dB", kLowestAutoGainDb, kHighestAutoGainDb, 0.0f},
    };
    info.readOutputs = readOutputs;
    info.showOutputs = showOutputs;
    // "Key" came after the first release; its port and the key input's follow the others.
    info.appendedParametersFrom = product::kKey;
    info.keyInput = product::kHasKeyInput;
    return info;
}

}  // namespace

const framework::lv2::PluginInfo& lv2Info() {
    static const framework::lv2::PluginInfo info = makeInfo();
    return info;
}

}  // namespace bundles
