// The editor's cost per frame while audio plays: one idle tick's worth of movement on both level
// meters and both gain-reduction meters, then what the view paints for it, offscreen at 1x and 2x.
// The peer is the whole window painted once, measured in the same run.
#include "core/Orvalline.h"
#include "editor/GainReductionMeterControl.h"
#include "editor/LayoutEditor.h"
#include "framework/MeterSender.h"
#include "framework/graphics/IGraphics.h"
#include "resources/Resources.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using framework::IRECT;

// An open editor at a scale with a kept picture, as the X11 view holds it.
class OffscreenEditor {
public:
    explicit OffscreenEditor(float scale) {
        resources::useInGraphics();
        graphics_ = plugin_.CreateGraphics();
        graphics_->Resize(720, 508, scale, false);
        plugin_.SetUI(graphics_.get());
        plugin_.LayoutUI(*graphics_);
        picture_.Resize(graphics_->WindowWidth(), graphics_->WindowHeight());
        paint();
    }
    ~OffscreenEditor() { plugin_.SetUI(nullptr); }

    // Both level meters and both gain-reduction meters move, as on every tick while audio plays.
    void moveMeters(int tick) {
        const float phase = 0.3f * static_cast<float>(tick);
        for (int tag : {editor::kTagInputMeter, editor::kTagOutputMeter}) {
            framework::MeterMessage message;
            message.controlTag = tag;
            message.channelCount = 1;
            message.levels[0] = {0.5f + 0.3f * std::sin(phase), 0.3f + 0.2f * std::sin(phase + 1.f)};
            graphics_->SendControlMsgFromDelegate(tag, 0, static_cast<int>(sizeof message), &message);
        }
        now_ += std::chrono::milliseconds(20);
        for (int tag : {editor::kTagLeftReductionMeter, editor::kTagKr2bReductionMeter})
            if (auto* meter = dynamic_cast<editor::GainReductionMeterControl*>(graphics_->GetControlWithTag(tag)))
                meter->update(6.f + 5.f * std::sin(phase + static_cast<float>(tag)), now_);
    }

    // What the view does on a frame; returns the physical pixels painted.
    double paint() {
        if (!graphics_->CollectDirtyAreas(areas_)) return 0.0;
        graphics_->DrawAreas(picture_, areas_);
        double painted = 0.0;
        for (const IRECT& area : areas_)
            painted += static_cast<double>(area.W()) * static_cast<double>(area.H());
        return painted;
    }

    framework::IGraphics& graphics() { return *graphics_; }

private:
    core::Orvalline plugin_{core::Orvalline::UpdateWorkerStart::Off};
    std::unique_ptr<framework::IGraphics> graphics_;
    framework::PixelBuffer picture_;
    std::vector<IRECT> areas_;
    editor::GainReductionMeterControl::Clock::time_point now_ = editor::GainReductionMeterControl::Clock::now();
};

float scaleOf(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 100.f; }

void BM_MetersTick(benchmark::State& state) {
    OffscreenEditor editor(scaleOf(state));
    int tick = 0;
    double painted = 0.0;
    for (auto _ : state) {
        editor.moveMeters(++tick);
        painted += editor.paint();
    }
    const double window = static_cast<double>(editor.graphics().WindowWidth()) * editor.graphics().WindowHeight();
    state.counters["painted_px"] = painted / static_cast<double>(state.iterations());
    state.counters["painted_share"] = painted / static_cast<double>(state.iterations()) / window;
}

void BM_IdleTick(benchmark::State& state) {
    OffscreenEditor editor(scaleOf(state));
    double painted = 0.0;
    for (auto _ : state)
        painted += editor.paint();
    state.counters["painted_px"] = painted / static_cast<double>(state.iterations());
}

// The peer: the whole window, as a repaint of everything costs.
void BM_WholeWindow(benchmark::State& state) {
    OffscreenEditor editor(scaleOf(state));
    const IRECT whole(0.f, 0.f, 720.f, 508.f);
    for (auto _ : state) {
        editor.graphics().Invalidate(whole);
        editor.paint();
    }
}

}  // namespace

// Scales in percent.
BENCHMARK(BM_MetersTick)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleTick)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeWindow)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
