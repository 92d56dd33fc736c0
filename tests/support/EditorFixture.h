#pragma once

// An Orvalline instance as the editor tests need it: no update worker, its per-user files in a
// temporary folder, the host's edit recorder taking its edits, and its editor opened
// offscreen at 1x as the host's view would open it.

#include "core/Orvalline.h"
#include "framework/graphics/IGraphics.h"
#include "tests/support/HostEditRecorder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace testsupport {

// The controls of this type in an open editor.
template <class Control>
std::vector<Control*> controlsOfType(const framework::IGraphics& graphics) {
    std::vector<Control*> found;
    graphics.ForAllControls([&](framework::IControl& control) {
        if (auto* typed = dynamic_cast<Control*>(&control)) found.push_back(typed);
    });
    return found;
}

class EditorFixture : public ::testing::Test {
protected:
    EditorFixture() { plugin.SetHostEdits(&handler); }
    ~EditorFixture() override {
        closeEditor();
        plugin.SetHostEdits(nullptr);
    }

    void openEditor() {
        graphics = plugin.CreateGraphics();
        plugin.SetUI(graphics.get());
        plugin.LayoutUI(*graphics);
    }
    void closeEditor() {
        plugin.SetUI(nullptr);
        graphics.reset();
    }

    // The host sets a parameter in plain units.
    void setFromHost(int index, double value) { plugin.SetParamFromHost(index, value); }
    double value(int index) const { return plugin.GetParam(index).value(); }

    framework::OffscreenImage render() { return graphics->RenderOffscreen(); }

    template <class Control>
    std::vector<Control*> controlsOfType() const {
        return testsupport::controlsOfType<Control>(*graphics);
    }
    template <class Control>
    Control* controlOn(int paramIdx) const {
        for (Control* control : controlsOfType<Control>())
            if (control->GetParamIdx() == paramIdx) return control;
        return nullptr;
    }

    // A one-channel meter message for the control of this tag, as the plug-in's senders post it.
    void sendMeter(int tag, float peak, float average) {
        framework::MeterMessage message;
        message.controlTag = tag;
        message.channelCount = 1;
        message.levels[0] = {peak, average};
        graphics->SendControlMsgFromDelegate(tag, 0, static_cast<int>(sizeof message), &message);
    }

    // Mouse gestures in base pixels.
    void click(float x, float y, framework::IMouseMod mod = {.L = true}) {
        graphics->OnMouseDown(x, y, mod);
        graphics->OnMouseUp(x, y, mod);
    }
    void drag(float x, float y, float dX, float dY, int steps, framework::IMouseMod mod = {.L = true}) {
        graphics->OnMouseDown(x, y, mod);
        for (int i = 1; i <= steps; ++i)
            graphics->OnMouseMove(x + dX * static_cast<float>(i) / static_cast<float>(steps),
                                  y + dY * static_cast<float>(i) / static_cast<float>(steps), mod);
        graphics->OnMouseUp(x + dX, y + dY, mod);
    }

    TempFolder temp;  // first: the instance's files go in it
    core::Orvalline plugin{core::Orvalline::UpdateWorkerStart::Off};
    HostEditRecorder handler;  // the host's side of user edits
    std::unique_ptr<framework::IGraphics> graphics;
};

// The same with the editor open from the start of each test.
class OpenEditorFixture : public EditorFixture {
protected:
    void SetUp() override { openEditor(); }
};

// Colours compared channel by channel within a tolerance (anti-aliasing, blending).
inline ::testing::AssertionResult colorNear(const framework::IColor& actual, const framework::IColor& expected,
                                            int tolerance = 3) {
    const bool withinTolerance = std::abs(actual.R - expected.R) <= tolerance &&
                                 std::abs(actual.G - expected.G) <= tolerance &&
                                 std::abs(actual.B - expected.B) <= tolerance;
    if (withinTolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.A << ", " << actual.R << ", " << actual.G << ", "
                                         << actual.B << "), expected about (" << expected.R << ", " << expected.G
                                         << ", " << expected.B << ")";
}

// An opaque colour drawn over another with the given alpha.
inline framework::IColor blendOver(const framework::IColor& top, const framework::IColor& bottom) {
    const auto mix = [&](int t, int b) { return (t * top.A + b * (255 - top.A) + 127) / 255; };
    return {255, mix(top.R, bottom.R), mix(top.G, bottom.G), mix(top.B, bottom.B)};
}

}  // namespace testsupport
