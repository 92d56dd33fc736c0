/*
 * Opens an Orvalline instance's editor offscreen and drives it the way a host and its view would.
 * Tests set parameters in plain units, find controls by type or by parameter index, send clicks
 * and drags in base pixels, and render. SetUp opens the editor and TearDown closes it, and a test
 * may call CloseEditor and OpenEditor in between to reopen it. Two colour helpers compare and
 * blend colours for pixel checks.
 */
#pragma once

#include "core/Orvalline.h"
#include "framework/graphics/IGraphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace editor_test {

// An Orvalline instance with its editor open offscreen at 1x, as the host's view would open it.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override { OpenEditor(); }
    void TearDown() override { CloseEditor(); }

    // Order matters: the graphics are created first, then handed to the plug-in, and only then
    // laid out, so the layout runs with the plug-in already attached to this context.
    void OpenEditor() {
        graphics = plugin.CreateGraphics();
        plugin.SetUI(graphics.get());
        plugin.LayoutUI(*graphics);
    }
    // The plug-in lets go of the context before it is destroyed, so it is never left pointing at
    // freed graphics.
    void CloseEditor() {
        plugin.SetUI(nullptr);
        graphics.reset();
    }

    // The host sets a parameter in plain units.
    void SetFromHost(int index, double value) {
        // The parameter's own toNormalized turns the plain value into the 0..1 form that the host
        // path takes.
        plugin.SetParamNormalizedFromHost(static_cast<vst3::ParamID>(index),
                                          plugin.GetParam(index).toNormalized(value));
    }
    double Value(int index) const { return plugin.GetParam(index).value(); }

    framework::OffscreenImage Render() { return graphics->RenderOffscreen(); }

    template <class Control>
    std::vector<Control*> ControlsOfType() const {
        std::vector<Control*> found;
        graphics->ForAllControls([&](framework::IControl& control) {
            if (auto* typed = dynamic_cast<Control*>(&control)) found.push_back(typed);
        });
        return found;
    }
    template <class Control>
    Control* ControlOn(int paramIdx) const {
        // Returns the first control of that type bound to the index, or nullptr when there is
        // none.
        for (Control* control : ControlsOfType<Control>())
            if (control->GetParamIdx() == paramIdx) return control;
        return nullptr;
    }

    // Mouse gestures in base pixels.
    void Click(float x, float y, framework::IMouseMod mod = {.L = true}) {
        graphics->OnMouseDown(x, y, mod);
        graphics->OnMouseUp(x, y, mod);
    }
    void Drag(float x, float y, float dX, float dY, int steps, framework::IMouseMod mod = {.L = true}) {
        graphics->OnMouseDown(x, y, mod);
        // Moves are evenly spaced and the last one lands exactly on the target: 10 steps of dY =
        // -117.76 move 11.776 each. With 0 steps the loop is skipped and only the press and
        // release are sent.
        for (int i = 1; i <= steps; ++i)
            graphics->OnMouseMove(x + dX * static_cast<float>(i) / static_cast<float>(steps),
                                  y + dY * static_cast<float>(i) / static_cast<float>(steps), mod);
        graphics->OnMouseUp(x + dX, y + dY, mod);
    }

    // Declared before graphics, so on destruction the graphics go first and the plug-in outlives
    // them.
    core::Orvalline plugin;
    std::unique_ptr<framework::IGraphics> graphics;
};

// Colours compared channel by channel within a tolerance (anti-aliasing, blending).
inline ::testing::AssertionResult Near(const framework::IColor& actual, const framework::IColor& expected,
                                       int tolerance = 3) {
    // Alpha takes no part in the comparison, although it is printed on failure.
    const bool near = std::abs(actual.R - expected.R) <= tolerance && std::abs(actual.G - expected.G) <= tolerance &&
                      std::abs(actual.B - expected.B) <= tolerance;
    if (near) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.A << ", " << actual.R << ", " << actual.G << ", "
                                         << actual.B << "), expected about (" << expected.R << ", " << expected.G
                                         << ", " << expected.B << ")";
}

// An opaque colour drawn over another with the given alpha.
inline framework::IColor Over(const framework::IColor& top, const framework::IColor& bottom) {
    // A rounded integer blend: top 255 over 0 at alpha 128 gives (32640 + 127) / 255 = 128.
    const auto mix = [&](int t, int b) { return (t * top.A + b * (255 - top.A) + 127) / 255; };
    return {255, mix(top.R, bottom.R), mix(top.G, bottom.G), mix(top.B, bottom.B)};
}

}  // namespace editor_test
