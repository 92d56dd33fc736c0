/*
 * Builds the four title lines that describe the plug-in's current settings, using the hosted
 * plug-in's own parameter titles, value text and units. settingsTitle reads on/off switches
 * straight from the controller to choose which left-stage controls to list and which bypass notes
 * to add. describe turns each list of parameter IDs into comma-separated "name value units" text.
 */
#include "tools/render/SettingsText.h"

#include "product/Parameters.h"

#include <algorithm>

namespace render {

namespace {

// The host's list need not be in ID order, so each parameter is looked up by its ID. Under a
// stage's heading its names lose the stage's prefix ("KR-XT Drive" is "Drive").
std::string describe(vsthost::Plugin& plugin, const std::vector<product::ParamIndex>& ids,
                     const std::string& stage = {}) {
    // Every parameter's info is fetched once per call, and each requested ID is then found by a
    // linear search of this list.
    std::vector<vst3::ParameterInfo> all(static_cast<size_t>(plugin.controller().getParameterCount()));
    for (size_t i = 0; i < all.size(); ++i)
        plugin.controller().getParameterInfo(static_cast<vst3::int32>(i), all[i]);
    std::string text;
    for (const product::ParamIndex id : ids) {
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const auto& info) { return info.id == static_cast<vst3::ParamID>(id); });
        // An ID the controller does not report is skipped, so it leaves neither a gap nor a stray
        // comma.
        if (found == all.end()) continue;
        const vst3::ParameterInfo& info = *found;
        const std::string units = plugin.units(info);
        std::string name = plugin.title(info);
        // The prefix is removed only when a space follows it, so stage "KR-2B" turns "KR-2B Mode"
        // into "Mode".
        if (!stage.empty() && name.starts_with(stage + " ")) name.erase(0, stage.size() + 1);
        // The separator goes only between entries, and empty units add nothing; for example "Drive
        // 6.0" then ", Attack 10 ms".
        text +=
            (text.empty() ? "" : ", ") + name + " " + plugin.valueText(info.id) + (units.empty() ? "" : " " + units);
    }
    return text;
}

}  // namespace

std::vector<std::string> settingsTitle(vsthost::Plugin& plugin, const std::string& heading) {
    using namespace product;
    // A switch counts as on at a normalized value of 0.5 or above.
    const auto on = [&](ParamIndex index) { return plugin.controller().getParamNormalized(index) >= 0.5; };
    // The KR-XT controls are listed when the model switch is on, otherwise the KR-40's four; with
    // no stage given, the KR-40 names keep their full titles.
    const std::string left =
        on(kLeftModel)
            ? "KR-XT: " + describe(plugin,
                                   {kXtRatio, kXtDrive, kXtAttack, kXtRelease, kXtDistortion, kXtSaturation, kXtWarmth},
                                   "KR-XT")
            : "KR-40: " + describe(plugin, {kRatio, kDrive, kAttack, kRelease});
    const std::string kr2b = "KR-2B: " + describe(plugin, {kKr2bMode, kPeakReduction}, "KR-2B");
    return {heading, left + (on(kLeftBypass) ? " (bypassed)" : ""), kr2b + (on(kKr2bBypass) ? " (bypassed)" : ""),
            describe(plugin, {kOrder, kInput, kOutput, kAutoGain, kMix}) + (on(kBypass) ? " (all bypassed)" : "")};
}

}  // namespace render
