// The pictures orvalline-render draws, checked through the numbers they were drawn from: the
// static curves against the engine's own steady state, the reduction over time against the
// engine's per-block stage reductions for the same signal, and the pictures' sizes.
#include "core/EngineParameters.h"
#include "engine/DynamicsEngine.h"
#include "product/Parameters.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Values = std::array<double, product::kNumParams>;

// The plug-in's defaults with some values changed, in plain units.
Values settings(const std::map<product::ParamIndex, double>& changes) {
    // Values are indexed by product parameter index and start from each entry's defaultValue in
    // parameterTable; each change replaces that one default.
    Values values{};
    for (int i = 0; i < product::kNumParams; ++i)
        values[static_cast<size_t>(i)] = product::parameterTable()[static_cast<size_t>(i)].defaultValue;
    for (const auto& [index, value] : changes)
        values[static_cast<size_t>(index)] = value;
    return values;
}

// A tab-separated table with a header line, as numbers by column name.
std::map<std::string, std::vector<double>> readTable(const fs::path& path) {
    // The first line gives the column names, split on tabs; each later line gives one number per
    // name, in order.
    std::istringstream lines(testsupport::contentOf(path));
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> names;
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, '\t');)
        names.push_back(name);
    std::map<std::string, std::vector<double>> table;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        for (const std::string& name : names) {
            std::string field;
            std::getline(fields, field, '\t');
            // A row with fewer fields than names hands stod an empty string, which throws
            // std::invalid_argument.
            table[name].push_back(std::stod(field));
        }
    }
    return table;
}

// The engine driven as the plug-in drives it: a fresh start, the settings each block.
class Engine {
public:
    // params_ is declared before engine_ and both are set before the body runs, so reset at 48 kHz
    // acts on a ready engine; params_ is built only once, from the plain values.
    explicit Engine(const Values& values) : params_(core::makeEngineParams(values)) { engine_->reset(48000.0); }
    void process(std::vector<double>& left, std::vector<double>& right) {
        engine_->updateParameters(params_);
        double* channels[2] = {left.data(), right.data()};
        // The same buffers serve as input and output, so each block of two channels is processed
        // in place.
        engine_->process(channels, channels, 2, static_cast<int>(left.size()));
    }
    // Stage reductions are read after process, so they describe the last block processed.
    double leftStageDb() const { return engine_->leftStageReductionDb(); }
    double kr2bDb() const { return engine_->rightStageReductionDb(); }

private:
    engine::EngineParams params_;
    std::unique_ptr<engine::DynamicsEngine> engine_ = std::make_unique<engine::DynamicsEngine>();
};

// The steady output level, in dBFS of a sine of the same RMS, for a 1 kHz sine at levelDb.
double steadyLevelDb(const Values& values, double levelDb) {
    // Runs 320 blocks of 480 frames, 3.2 s, and averages the power of only the last 20 blocks,
    // 9600 frames per channel, after the engine has settled.
    Engine engine(values);
    const double amplitude = std::pow(10.0, levelDb / 20.0);
    std::vector<double> left(480), right(480);
    double sum = 0.0;
    long long n = 0;
    for (int block = 0; block < 320; ++block) {
        for (size_t i = 0; i < left.size(); ++i, ++n)
            left[i] = right[i] = amplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / 48000.0);
        engine.process(left, right);
        for (size_t i = 0; block >= 300 && i < left.size(); ++i)
            sum += left[i] * left[i] + right[i] * right[i];
    }
    // The mean square over both channels is sum / (2 × 20 × 480); a sine of peak A has mean square
    // A²/2, so doubling it and taking 10·log10 gives 20·log10 A, and a full-scale sine reads 0
    // dBFS.
    return 10.0 * std::log10(2.0 * sum / (2.0 * 20 * 480));
}

// Returns the text from width=" up to " viewBox", which holds the width and height; when either is
// missing it returns the first 200 characters, so a failed comparison shows the start of the file.
std::string svgSize(const fs::path& path) {
    const std::string svg = testsupport::contentOf(path);
    const size_t width = svg.find("width=\"");
    const size_t end = svg.find(" viewBox", width);
    return width == std::string::npos || end == std::string::npos ? svg.substr(0, 200) : svg.substr(width, end - width);
}

testsupport::ProgramRun render(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {ORVALLINE_RENDER, "--bundle", ORVALLINE_BUNDLE});
    return testsupport::runProgram({.arguments = arguments});
}

}  // namespace

// Renders with no --in: the tool writes only the static curve picture and its table.
TEST(Plot, StaticCurvesCrossTheEnginesSteadyStateLevelsOfTheSameSettings) {
    const testsupport::TempFolder temp(testsupport::TempFolder::UpdateChecks::Off);
    const fs::path picture = temp.path() / "curve.png";
    const fs::path data = temp.path() / "curve.tsv";
    const testsupport::ProgramRun run =
        render({"--set", "Drive=+12 dB", "--set", "Ratio=8", "--set", "Peak Reduction=4", "--set", "Auto Gain=off",
                "--set", "Output=-3 dB", "--curve", picture.string(), "--curve-data", data.string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const auto table = readTable(data);
    const std::vector<double>& input = table.at("input_dbfs");
    // 61 rows from -60 to 0 dBFS are 1 dB steps, so row k is at k - 60 dBFS.
    ASSERT_EQ(input.size(), 61u);
    EXPECT_EQ(input.front(), -60.0);
    EXPECT_EQ(input.back(), 0.0);
    const std::map<product::ParamIndex, double> chain = {{product::kDrive, 12.0},
                                                         {product::kRatio, 1},
                                                         {product::kPeakReduction, 4.0},
                                                         {product::kAutoGain, 0},
                                                         {product::kOutput, -3.0}};
    struct Curve {
        const char* column;
        std::map<product::ParamIndex, double> bypass;
    };
    // Each stage is measured alone by bypassing the other one; the chain curve bypasses nothing.
    const Curve curves[] = {{"left_stage_dbfs", {{product::kKr2bBypass, 1}}},
                            {"kr2b_dbfs", {{product::kLeftBypass, 1}}},
                            {"chain_dbfs", {}}};
    for (const Curve& curve : curves) {
        std::map<product::ParamIndex, double> changes = chain;
        changes.insert(curve.bypass.begin(), curve.bypass.end());
        const std::vector<double>& measured = table.at(curve.column);
        // Far below every threshold only the output gain acts.
        EXPECT_NEAR(measured[12], -48.0 - 3.0, 0.2) << curve.column;
        // Rows 24, 36, 48 and 60 are -36, -24, -12 and 0 dBFS in, each compared with the engine's
        // steady level within 0.2 dB.
        for (const int index : {24, 36, 48, 60})
            EXPECT_NEAR(measured[static_cast<size_t>(index)], steadyLevelDb(settings(changes), input[index]), 0.2)
                << curve.column << " at " << input[static_cast<size_t>(index)] << " dBFS";
    }
    // The chain compresses: 60 dB in, much less out.
    EXPECT_LT(table.at("chain_dbfs").back() - table.at("chain_dbfs").front(), 40.0);

    // The PNG must load and measure 720 by 760 pixels.
    cairo_surface_t* png = cairo_image_surface_create_from_png(picture.c_str());
    EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 720);
    EXPECT_EQ(cairo_image_surface_get_height(png), 760);
    cairo_surface_destroy(png);
}

// The first stage's share comes from a twin instance, the other's from the total: both must be
// what the engine reports for each stage, in either order.
TEST(Plot, ReductionOverTimeIsTheEnginesStageReductionsOfTheRenderedFile) {
    const testsupport::TempFolder temp(testsupport::TempFolder::UpdateChecks::Off);
    // Two seconds of 200 Hz in bursts: loud for a quarter second, then quiet, in 32-bit float so
    // the engine below gets exactly the same samples.
    const fs::path in = temp.path() / "bursts.wav";
    // i / 12000 switches the level every 12000 frames, a quarter second at 48 kHz; the right
    // channel is half the left, so the two channels differ.
    std::vector<float> interleaved;
    for (int i = 0; i < 96000; ++i) {
        const double level = (i / 12000) % 2 == 0 ? 0.8 : 0.05;
        const auto sample = static_cast<float>(level * std::sin(2.0 * M_PI * 200.0 * i / 48000.0));
        interleaved.insert(interleaved.end(), {sample, sample * 0.5f});
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, interleaved.data(), 96000);
    sf_close(file);

    // Both stage orders go through the tool and through the engine; the picture and the table are
    // rewritten each time.
    for (const bool kr2bFirst : {false, true}) {
        const fs::path picture = temp.path() / "reduction.svg";
        const fs::path data = temp.path() / "reduction.tsv";
        const testsupport::ProgramRun run =
            render({"--in", in.string(), "--out", (temp.path() / "out.wav").string(), "--set", "Drive=+12 dB", "--set",
                    "Peak Reduction=6", "--set", kr2bFirst ? "Order=KR-2B > KR-40" : "Order=KR-40 > KR-2B",
                    "--reduction", picture.string(), "--reduction-data", data.string()});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(svgSize(picture), "width=\"960pt\" height=\"680pt\"");

        const auto table = readTable(data);
        // The table has a row for each 512-frame block, rounded up: (96000 + 511) / 512 = 188, the
        // last block holding 256 frames, so the tool must work in 512-frame blocks for its rows to
        // line up with the engine below.
        ASSERT_EQ(table.at("seconds").size(), (96000u + 511) / 512);
        // The order parameter's plain value is 1 for KR-2B first and 0 for KR-40 first, matching
        // the two Order texts given to the tool.
        Engine engine(settings(
            {{product::kDrive, 12.0}, {product::kPeakReduction, 6.0}, {product::kOrder, kr2bFirst ? 1.0 : 0.0}}));
        double largest = 0.0;
        for (size_t block = 0; block * 512 < 96000; ++block) {
            const size_t frames = std::min<size_t>(512, 96000 - block * 512);
            std::vector<double> left(frames), right(frames);
            double inputPeak = 0.0, outputPeak = 0.0;
            for (size_t i = 0; i < frames; ++i) {
                left[i] = interleaved[2 * (block * 512 + i)];
                right[i] = interleaved[2 * (block * 512 + i) + 1];
                inputPeak = std::max({inputPeak, std::fabs(left[i]), std::fabs(right[i])});
            }
            engine.process(left, right);
            for (size_t i = 0; i < frames; ++i)
                outputPeak = std::max({outputPeak, std::fabs(left[i]), std::fabs(right[i])});
            const std::string at = "block " + std::to_string(block) + (kr2bFirst ? ", KR-2B first" : "");
            // Block times are rounded to microseconds: block 1 starts at 512 / 48000 = 0.0106666…
            // s, written as 0.010667.
            EXPECT_DOUBLE_EQ(table.at("seconds")[block], std::round(block * 512 / 48000.0 * 1e6) / 1e6) << at;
            EXPECT_NEAR(table.at("left_stage_reduction_db")[block], engine.leftStageDb(), 0.01) << at;
            EXPECT_NEAR(table.at("kr2b_reduction_db")[block], engine.kr2bDb(), 0.01) << at;
            // Peaks are in dBFS over both channels of the block, taken before and after
            // processing.
            EXPECT_NEAR(table.at("input_peak_dbfs")[block], 20.0 * std::log10(inputPeak), 0.01) << at;
            EXPECT_NEAR(table.at("output_peak_dbfs")[block], 20.0 * std::log10(outputPeak), 0.01) << at;
            largest = std::max({largest, engine.leftStageDb(), engine.kr2bDb()});
        }
        // Without more than 6 dB of reduction somewhere, the comparisons could pass with both
        // stages idle.
        EXPECT_GT(largest, 6.0) << "the signal drives both stages into reduction";
    }
}
