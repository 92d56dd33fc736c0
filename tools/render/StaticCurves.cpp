/*
 * Measures the plug-in's static input/output curves by running a steady 1 kHz stereo sine through
 * it at each level from -60 to 0 dBFS in 1 dB steps. Only a tail is measured, after a settling
 * time. measureStaticCurves reads the left model's name and builds the ladder of levels.
 * measureCurve then gives each curve its own instance, restores the given state and sets the
 * bypass switches. staticCurvesTable and drawStaticCurves turn the three output vectors, which run
 * parallel to inputDb, into a tab-separated table and a picture.
 */
#include "tools/render/StaticCurves.h"

#include "product/Parameters.h"
#include "tools/cli/CommandLine.h"
#include "tools/render/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace render {

namespace {

// At 48 kHz a block of 480 samples lasts 10 ms, and a 1 kHz tone has 48 samples per period, so
// each block holds exactly ten periods.
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;
constexpr double kToneHz = 1000.0;
// The slowest settings settle well within the first part (after 1.2 s they are within 0.01 dB of
// where they are after 8 s); the level is read over the last, a whole number of the tone's periods.
constexpr int kSettleBlocks = 150;  // 1.5 s
constexpr int kMeasureBlocks = 20;  // 200 ms
// Together with the step, these set a ladder of 61 input levels.
constexpr double kLowestDb = -60.0;
constexpr double kHighestDb = 0.0;
constexpr double kStepDb = 1.0;

// LeftStage and Kr2b each bypass the other stage; Chain leaves both bypass switches as the
// restored state set them.
enum class Curve { LeftStage, Kr2b, Chain };

// The output level of one steady sine at levelDb, from a freshly activated instance.
double measureLevel(vsthost::Plugin& plugin, double levelDb) {
    // Processing is started here and stopped at the end, so each level gets its own processing
    // session.
    if (!plugin.startProcessing(kRate, kBlock, true, 2, 2)) throw cli::Failure{"the plug-in refused stereo at 48 kHz"};
    const double amplitude = std::pow(10.0, levelDb / 20.0);
    std::vector<double> left(kBlock), right(kBlock);
    // The same buffers serve as input and output, so after process they hold the plug-in's output,
    // which is what gets measured.
    double* channels[2] = {left.data(), right.data()};
    double sumOfSquares = 0.0;
    // n keeps counting across blocks, so the sine continues without a jump at block edges.
    long long n = 0;
    for (int block = 0; block < kSettleBlocks + kMeasureBlocks; ++block) {
        for (int i = 0; i < kBlock; ++i, ++n)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                amplitude * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(n) / kRate);
        if (plugin.process(channels, channels, kBlock, nullptr) != vst3::kResultOk)
            throw cli::Failure{"the plug-in failed to process a block"};
        // Only the last 20 blocks, 9600 samples per channel, are summed.
        if (block < kSettleBlocks) continue;
        for (int i = 0; i < kBlock; ++i)
            sumOfSquares += left[static_cast<size_t>(i)] * left[static_cast<size_t>(i)] +
                            right[static_cast<size_t>(i)] * right[static_cast<size_t>(i)];
    }
    plugin.stopProcessing();
    // The divisor is both channels times 20 blocks of 480 samples, 19200 samples in all.
    const double meanSquare = sumOfSquares / (2.0 * kMeasureBlocks * kBlock);
    // A sine's peak is its RMS times the square root of 2; silence stays finite.
    return 10.0 * std::log10(std::max(2.0 * meanSquare, 1e-30));
}

// One instance serves every level of a curve, and the bypass settings are applied before the first
// measurement.
std::vector<double> measureCurve(vsthost::Module& module, const std::vector<uint8_t>& state,
                                 const std::vector<double>& levels, Curve curve) {
    std::string error;
    const std::unique_ptr<vsthost::Plugin> plugin = vsthost::Plugin::create(module, error);
    if (!plugin) throw cli::Failure{error};
    if (!plugin->restoreState(state)) throw cli::Failure{"the plug-in rejected its own state"};
    if (curve != Curve::Chain) {
        // A normalized 1.0 bypasses a stage and 0.0 keeps it in, so only the named stage
        // processes.
        plugin->controller().setParamNormalized(product::kLeftBypass, curve == Curve::LeftStage ? 0.0 : 1.0);
        plugin->controller().setParamNormalized(product::kKr2bBypass, curve == Curve::Kr2b ? 0.0 : 1.0);
    }
    std::vector<double> output;
    for (const double level : levels)
        output.push_back(measureLevel(*plugin, level));
    return output;
}

}  // namespace

StaticCurves measureStaticCurves(vsthost::Module& module, const std::vector<uint8_t>& state) {
    StaticCurves curves;
    std::string error;
    {
        const std::unique_ptr<vsthost::Plugin> plugin = vsthost::Plugin::create(module, error);
        if (!plugin) throw cli::Failure{error};
        if (!plugin->restoreState(state)) throw cli::Failure{"the plug-in rejected its own state"};
        // This instance only reads the model's display text and is destroyed before any measuring
        // starts.
        curves.leftModel = plugin->valueText(product::kLeftModel);
    }
    // (0 - (-60)) / 1 = 60 steps, plus one for both ends, gives 61 levels; lround absorbs
    // floating-point error in the division.
    const int count = static_cast<int>(std::lround((kHighestDb - kLowestDb) / kStepDb)) + 1;
    for (int i = 0; i < count; ++i)
        curves.inputDb.push_back(kLowestDb + kStepDb * i);
    curves.leftStageDb = measureCurve(module, state, curves.inputDb, Curve::LeftStage);
    curves.kr2bDb = measureCurve(module, state, curves.inputDb, Curve::Kr2b);
    curves.chainDb = measureCurve(module, state, curves.inputDb, Curve::Chain);
    return curves;
}

std::string staticCurvesTable(const StaticCurves& curves) {
    std::string table = "input_dbfs\tleft_stage_dbfs\tkr2b_dbfs\tchain_dbfs\n";
    char row[128];
    // The three output vectors must be at least as long as inputDb, as measureStaticCurves makes
    // them.
    for (size_t i = 0; i < curves.inputDb.size(); ++i) {
        std::snprintf(row, sizeof row, "%.1f\t%.4f\t%.4f\t%.4f\n", curves.inputDb[i], curves.leftStageDb[i],
                      curves.kr2bDb[i], curves.chainDb[i]);
        table += row;
    }
    return table;
}

void drawStaticCurves(const StaticCurves& curves, const std::vector<std::string>& title,
                      const std::filesystem::path& picture) {
    double highest = kHighestDb;
    double lowest = kLowestDb;
    for (const auto* series : {&curves.leftStageDb, &curves.kr2bDb, &curves.chainDb})
        for (const double y : *series) {
            highest = std::max(highest, y);
            lowest = std::min(lowest, y);
        }
    // Make-up and output gain move the curves; the axis grows in 6 dB steps to keep them.
    // Measurement noise of a hundredth of a dB does not add a grid line.
    const double top = std::min(48.0, 6.0 * std::ceil((highest - 0.1) / 6.0));
    const double bottom = std::max(-96.0, 6.0 * std::floor((lowest + 0.1) / 6.0));

    plot::Picture out(picture, 720, 760);
    out.title(title);
    // The x axis always spans the measured input range, while the y axis follows the curves.
    plot::Panel panel{.left = 80.0,
                      .top = 110.0,
                      .width = 600.0,
                      .height = 580.0,
                      .x = {"input level (dBFS)", kLowestDb, kHighestDb, 6.0},
                      .y = {"output level (dBFS)", bottom, top, 6.0},
                      .series = {},
                      .diagonal = true};
    panel.series.push_back({.label = curves.leftModel + " stage alone",
                            .x = curves.inputDb,
                            .y = curves.leftStageDb,
                            .colour = {0.15, 0.55, 0.85}});
    panel.series.push_back(
        {.label = "KR-2B stage alone", .x = curves.inputDb, .y = curves.kr2bDb, .colour = {0.9, 0.5, 0.1}});
    // The whole chain is drawn three units wide so that it stands out from the two single stages.
    panel.series.push_back(
        {.label = "whole chain", .x = curves.inputDb, .y = curves.chainDb, .colour = {0.13, 0.14, 0.16}, .width = 3.0});
    out.panel(panel);
    out.save();
}

}  // namespace render
