/*
 * Supplies an editor delegate for the view tests, with two parameters and counters for what the
 * view asks of it. Each call from the UI about a parameter is logged as text, and a value sent
 * from the UI is stored in the parameter, then echoed to whatever graphics SetUI last gave. Tests
 * can set a layout callback to attach controls, and must set drawScale before graphics are
 * created. SwitchControl is a control whose colour shows its value.
 */
#pragma once

#include "framework/EditorDelegate.h"
#include "framework/Parameter.h"
#include "framework/graphics/IGraphics.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// An editor delegate with a few parameters that records what reaches the host, and a control for
// the view tests.
class TestDelegate : public framework::EditorDelegate {
public:
    // Parameter 0 is a gain from -24 to 24 dB in steps of 0.1, defaulting to 0. Parameter 1 is a
    // three-choice enumeration over 0..2 in steps of 1.
    TestDelegate() {
        using framework::Parameter;
        Parameter::Declaration gain;
        gain.name = "Output";
        gain.minimum = -24.0;
        gain.maximum = 24.0;
        gain.step = 0.1;
        gain.defaultValue = 0.0;
        gain.label = "dB";
        params.push_back(std::make_unique<Parameter>(gain));
        Parameter::Declaration mode;
        mode.kind = Parameter::Kind::Enumeration;
        mode.name = "Mode";
        mode.minimum = 0.0;
        mode.maximum = 2.0;
        mode.step = 1.0;
        mode.displayTexts = {"Soft", "Medium", "Hard"};
        params.push_back(std::make_unique<Parameter>(mode));
    }

    int NParams() const override { return static_cast<int>(params.size()); }
    framework::Parameter& GetParam(int index) override { return *params.at(static_cast<size_t>(index)); }
    const framework::Parameter& GetParam(int index) const override { return *params.at(static_cast<size_t>(index)); }

    // Tests compare this log directly: a full edit of parameter 0 reads "begin 0", "value 0", "end
    // 0".
    void BeginInformHostOfParamChange(int index) override { log.push_back("begin " + std::to_string(index)); }
    // The parameter is stored before the echo, so the UI sees the already-updated value. There is
    // no echo until SetUI has supplied graphics.
    void SendParameterValueFromUI(int index, double normalized) override {
        params.at(static_cast<size_t>(index))->setNormalized(normalized);
        log.push_back("value " + std::to_string(index));
        if (ui) ui->SendParameterValueFromDelegate(index, normalized);
    }
    void EndInformHostOfParamChange(int index) override { log.push_back("end " + std::to_string(index)); }

    std::unique_ptr<framework::IGraphics> CreateGraphics() override {
        ++graphicsCreated;
        // drawScale is read only here, at creation, so changing it later has no effect on graphics
        // already made.
        return std::make_unique<framework::IGraphics>(*this, 720, 508, 60, drawScale);
    }
    void LayoutUI(framework::IGraphics& graphics) override {
        if (layout) layout(graphics);
    }
    void SetUI(framework::IGraphics* graphics) override { ui = graphics; }
    framework::IGraphics* GetUI() override { return ui; }
    void OnIdle() override { ++idleTicks; }

    // The limits are 0.75 to 2 times the 720 x 508 editor: 540 = 720 * 0.75 and 1016 = 508 * 2.
    bool OnEditorSizeConstraint(int& width, int& height) override {
        width = std::clamp(width, 540, 1440);
        height = std::clamp(height, 381, 1016);
        return true;
    }
    void OnHostResize(int width, int height) override {
        hostResizes.push_back({width, height});
        // The new scale is the host width over the base width at the screen scale. For example,
        // 1080 pixels at screen scale 1 gives 1080 / 720 = 1.5.
        if (ui) ui->Resize(720, 508, static_cast<float>(width) / (720.f * ui->GetScreenScale()), false);
    }
    int EditorWidth() const override { return 720; }
    int EditorHeight() const override { return 508; }

    std::vector<std::unique_ptr<framework::Parameter>> params;
    std::vector<std::string> log;
    std::function<void(framework::IGraphics&)> layout;
    framework::IGraphics* ui = nullptr;
    float drawScale = 1.f;
    int graphicsCreated = 0;
    int idleTicks = 0;
    std::vector<std::pair<int, int>> hostResizes;
};

// A switch: a press turns it on; drawn red when on, blue when off.
class SwitchControl : public framework::IControl {
public:
    using IControl::IControl;
    void Draw(framework::Canvas& g) override {
        // A value above 0.5 fills the control red, otherwise blue. IColor takes alpha first.
        g.FillRect(GetValue() > 0.5 ? framework::IColor{255, 255, 0, 0} : framework::IColor{255, 0, 0, 255}, GetRECT());
    }
    // A press only ever turns the switch on; nothing here turns it back off.
    void OnMouseDown(float, float, const framework::IMouseMod&) override {
        SetValue(1.0);
        SetDirty(true);
    }
};

}  // namespace testing_support
