/*
 * Splits a render's gain reduction between its two stages by running a second instance beside the
 * main one. The constructor clones the main instance's state into the twin, bypasses the twin's
 * later stage and starts it; beforeBlock then copies each input block into the twin's own buffers,
 * forwards the block's automation and processes it, and afterBlock reads the main instance's total
 * reduction and subtracts the twin's first-stage share. beforeBlock must run before the main
 * instance processes the block in place, and afterBlock after it. drawReduction and reductionTable
 * turn the collected rows into a picture and a table.
 */
#include "tools/render/ReductionTrace.h"

#include "product/Parameters.h"
#include "tools/cli/CommandLine.h"
#include "tools/render/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render {

namespace {

// Floor for every peak in dB; drawReduction also treats it as an amplitude of 0.
constexpr double kSilenceDb = -120.0;

template <class Sample>
double peakDb(Sample* const* channels, int channelCount, int frames) {
    double peak = 0.0;
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(channels[c][i])));
    return peak > 0.0 ? std::max(kSilenceDb, 20.0 * std::log10(peak)) : kSilenceDb;
}

// A grid step of 1, 2 or 5 times a power of ten that gives about `lines` lines over span.
double niceStep(double span, double lines) {
    const double raw = span / lines;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power) return factor * power;
    return 10.0 * power;
}

}  // namespace

// Released in reverse order: the reduction interface before the instance, which stops processing
// as it goes.
struct ReductionTrace::Twin {
    // Declared before reduction, so the reduction interface is destroyed first.
    std::unique_ptr<vsthost::Plugin> plugin;
    ReductionInfo reduction;
    // The bypass parameter of whichever stage runs second, chosen from Order in the constructor.
    vst3::ParamID laterStageBypass = 0;
    // Per-channel scratch copies of the input, sized to maxBlock; only the set matching the
    // render's sample type is used.
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<double>> doubles;
    // Rebuilt each block from the main instance's changes, minus the later stage's bypass.
    vsthost::ParameterChanges changes;
    double firstStageDb = 0.0;
    double inputPeakDb = kSilenceDb;

    template <class Sample>
    std::vector<std::vector<Sample>>& buffers() {
        // Picks the buffer set by sample size, so beforeBlock<float> and beforeBlock<double> share
        // one code path.
        if constexpr (sizeof(Sample) == sizeof(float))
            return floats;
        else
            return doubles;
    }
};

// Order is read once here; beforeBlock refuses any block that automates it, since the stage split
// depends on it.
ReductionTrace::ReductionTrace(vsthost::Module& module, vsthost::Plugin& main, int sampleRate, int maxBlock,
                               bool sample64, int channels)
    : sampleRate_(sampleRate), channels_(channels),
      kr2bFirst_(main.controller().getParamNormalized(product::kOrder) >= 0.5),
      mainReduction_(main.query<vst3::IGainReductionInfo>()), twin_(std::make_unique<Twin>()) {
    std::string error;
    twin_->plugin = vsthost::Plugin::create(module, error);
    if (!twin_->plugin) throw cli::Failure{error};
    // The twin takes the main instance's saved state, so both start with the same settings.
    if (!twin_->plugin->restoreState(main.saveState())) throw cli::Failure{"the plug-in rejected its own state"};
    twin_->laterStageBypass = kr2bFirst_ ? product::kLeftBypass : product::kKr2bBypass;
    // Set after restoreState, which would otherwise overwrite the bypass with the saved value.
    twin_->plugin->controller().setParamNormalized(twin_->laterStageBypass, 1.0);
    twin_->reduction.reset(twin_->plugin->query<vst3::IGainReductionInfo>());
    // Both interfaces are needed: the main one gives the total, the twin's one the first stage's
    // share.
    if (!mainReduction_ || !twin_->reduction) throw cli::Failure{"the plug-in does not report its gain reduction"};
    // The twin is started without a key input, which is why Render.cpp refuses --key together with
    // the reduction outputs.
    if (!twin_->plugin->startProcessing(sampleRate, maxBlock, sample64, channels, channels))
        throw cli::Failure{"the plug-in refused a second instance for the reduction picture"};
    // Blocks passed to beforeBlock must not exceed maxBlock frames, the size of these copies.
    twin_->floats.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(maxBlock)));
    twin_->doubles.assign(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(maxBlock)));
}

ReductionTrace::~ReductionTrace() = default;

template <class Sample>
void ReductionTrace::beforeBlock(Sample* const* channels, int frames, vst3::IParameterChanges& changes) {
    Twin& twin = *twin_;
    // Taken before the main instance overwrites the channels in place.
    twin.inputPeakDb = peakDb(channels, channels_, frames);
    std::vector<std::vector<Sample>>& buffers = twin.buffers<Sample>();
    std::vector<Sample*> pointers;
    for (int c = 0; c < channels_; ++c) {
        // The twin processes its own copy, so the main instance's input stays untouched.
        std::copy_n(channels[c], frames, buffers[static_cast<size_t>(c)].begin());
        pointers.push_back(buffers[static_cast<size_t>(c)].data());
    }
    // The twin follows the render's automation, except that its later stage stays bypassed.
    twin.changes.clear();
    for (vst3::int32 q = 0; q < changes.getParameterCount(); ++q) {
        vst3::IParamValueQueue* queue = changes.getParameterData(q);
        const vst3::ParamID id = queue->getParameterId();
        if (id == product::kOrder)
            throw cli::Failure{"the reduction picture cannot tell the stages apart while Order is automated"};
        // Automation of the later stage's bypass is dropped so that stage stays off in the twin.
        if (id == twin.laterStageBypass) continue;
        for (vst3::int32 p = 0; p < queue->getPointCount(); ++p) {
            vst3::int32 offset = 0;
            vst3::ParamValue value = 0.0;
            // Points the queue fails to return are skipped.
            if (queue->getPoint(p, offset, value) == vst3::kResultOk) twin.changes.add(id, offset, value);
        }
    }
    if (twin.plugin->process(pointers.data(), pointers.data(), frames, &twin.changes) != vst3::kResultOk)
        throw cli::Failure{"the plug-in failed to process a block"};
    // Reduction is reported as a negative dB value; it is negated and clamped, so a reported gain
    // counts as 0 dB.
    twin.firstStageDb = std::max(0.0, -twin.reduction->getGainReductionValueInDb());
}

template <class Sample>
void ReductionTrace::afterBlock(Sample* const* channels, int frames) {
    const double totalDb = std::max(0.0, -mainReduction_->getGainReductionValueInDb());
    // Worked example: a total of 9 dB with a first-stage share of 6 dB leaves 3 dB for the later
    // stage; a first stage deeper than the total gives 0.
    const double laterStageDb = std::max(0.0, totalDb - twin_->firstStageDb);
    // Timestamped at the block's start: frames_ counts the frames before this block, for example
    // 48000 frames at 48000 Hz gives 1.0 s.
    ReductionRow row{.seconds = static_cast<double>(frames_) / sampleRate_,
                     .inputPeakDb = twin_->inputPeakDb,
                     .outputPeakDb = peakDb(channels, channels_, frames),
                     .leftStageDb = kr2bFirst_ ? laterStageDb : twin_->firstStageDb,
                     .kr2bDb = kr2bFirst_ ? twin_->firstStageDb : laterStageDb};
    rows_.push_back(row);
    frames_ += frames;
}

// The templates are defined in this file, so each sample type that callers use is instantiated
// here.
template void ReductionTrace::beforeBlock<float>(float* const*, int, vst3::IParameterChanges&);
template void ReductionTrace::beforeBlock<double>(double* const*, int, vst3::IParameterChanges&);
template void ReductionTrace::afterBlock<float>(float* const*, int);
template void ReductionTrace::afterBlock<double>(double* const*, int);

std::string reductionTable(const std::vector<ReductionRow>& rows) {
    std::string table = "seconds\tinput_peak_dbfs\toutput_peak_dbfs\tleft_stage_reduction_db\tkr2b_reduction_db\n";
    char line[160];
    for (const ReductionRow& row : rows) {
        // Seconds get six decimals, peaks three, and reductions four.
        std::snprintf(line, sizeof line, "%.6f\t%.3f\t%.3f\t%.4f\t%.4f\n", row.seconds, row.inputPeakDb,
                      row.outputPeakDb, row.leftStageDb, row.kr2bDb);
        table += line;
    }
    return table;
}

void drawReduction(const std::vector<ReductionRow>& rows, const std::string& leftStage,
                   const std::vector<std::string>& title, const std::filesystem::path& picture) {
    // Both peak series are bands, drawn mirrored about zero as an envelope.
    plot::Series input{.label = "input", .colour = {0.72, 0.74, 0.78}, .style = plot::Series::Style::Band};
    plot::Series output{.label = "output", .colour = {0.15, 0.55, 0.85}, .style = plot::Series::Style::Band};
    plot::Series left{.label = leftStage, .colour = {0.15, 0.55, 0.85}};
    plot::Series kr2b{.label = "KR-2B stage", .colour = {0.9, 0.5, 0.1}};
    // Starting at 1.0 and 6.0 keeps the axes at least ±1 in amplitude and 6 dB in reduction, even
    // for quiet or empty renders.
    double loudest = 1.0;
    double deepest = 6.0;
    for (const ReductionRow& row : rows) {
        // Silence maps to 0 amplitude instead of 10^(-6).
        const auto amplitude = [](double db) { return db <= kSilenceDb ? 0.0 : std::pow(10.0, db / 20.0); };
        for (plot::Series* series : {&input, &output, &left, &kr2b})
            series->x.push_back(row.seconds);
        input.y.push_back(amplitude(row.inputPeakDb));
        output.y.push_back(amplitude(row.outputPeakDb));
        // Reduction is drawn downwards from 0 dB.
        left.y.push_back(-row.leftStageDb);
        kr2b.y.push_back(-row.kr2bDb);
        loudest = std::max({loudest, input.y.back(), output.y.back()});
        deepest = std::max({deepest, row.leftStageDb, row.kr2bDb});
    }
    // With no rows the time axis runs from 0 to 1 second.
    const double seconds = rows.empty() ? 1.0 : rows.back().seconds;
    const double timeStep = niceStep(seconds, 8.0);
    // Rounds up to a multiple of 0.5: a loudest peak of 1.3 gives an axis of ±1.5 with grid lines
    // every 0.75.
    const double amplitudeTop = std::ceil(loudest * 2.0) / 2.0;
    const double reductionStep = deepest > 24.0 ? 6.0 : 3.0;
    // Rounds the depth down to a whole grid step: a deepest reduction of 10 dB uses 3 dB steps and
    // reaches -12; 30 dB uses 6 dB steps and reaches -30.
    const double reductionBottom = -reductionStep * std::ceil(deepest / reductionStep);

    plot::Picture out(picture, 960, 680);
    out.title(title);
    out.panel({.left = 80.0,
               .top = 110.0,
               .width = 850.0,
               .height = 260.0,
               .x = {"", 0.0, seconds, timeStep},
               .y = {"amplitude (peak)", -amplitudeTop, amplitudeTop, amplitudeTop / 2.0},
               .series = {input, output}});
    out.panel({.left = 80.0,
               .top = 420.0,
               .width = 850.0,
               .height = 200.0,
               .x = {"time (s)", 0.0, seconds, timeStep},
               .y = {"gain reduction (dB)", reductionBottom, 0.0, reductionStep},
               .series = {left, kr2b},
               .legend = plot::Panel::Legend::Above});
    out.save();
}

}  // namespace render
