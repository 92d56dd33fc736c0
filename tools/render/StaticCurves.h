#pragma once

// The static input/output curves of the plug-in's current settings, measured by running the effect
// on steady sines at a ladder of levels: what it really does, not what a formula says.

#include "tools/host/VstHost.h"

#include <filesystem>
#include <string>
#include <vector>

namespace render {

struct StaticCurves {
    std::string leftModel;  // the left stage's model, "KR-40" or "KR-XT"
    std::vector<double> inputDb;
    // Output level against inputDb, in dBFS of a sine of the same RMS: each stage alone (the other
    // one bypassed), then the whole chain as set.
    std::vector<double> leftStageDb, kr2bDb, chainDb;
};

// Each curve is measured on its own instance of module, given state and then set up for the curve.
StaticCurves measureStaticCurves(vsthost::Module& module, const std::vector<uint8_t>& state);

// The numbers behind the picture: one row per input level, tab-separated, with a header line.
std::string staticCurvesTable(const StaticCurves& curves);

// The picture: the three curves in dBFS against dBFS, under a title with the settings.
void drawStaticCurves(const StaticCurves& curves, const std::vector<std::string>& title,
                      const std::filesystem::path& picture);

}  // namespace render
