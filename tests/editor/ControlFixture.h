#pragma once

// The preset bar, settings menu and update pill on their own, outside the editor layout: a
// plug-in stand-in with no parameters, a graphics context with the editor's fonts, and the user's
// files in a temporary folder.

#include "framework/EditorDelegate.h"
#include "framework/Parameter.h"
#include "framework/graphics/IGraphics.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace editor_test {

class NoParameterDelegate : public framework::EditorDelegate {
public:
    int NParams() const override { return 0; }
    framework::Parameter& GetParam(int) override { return unused_; }
    const framework::Parameter& GetParam(int) const override { return unused_; }
    void BeginInformHostOfParamChange(int) override {}
    void SendParameterValueFromUI(int, double) override {}
    void EndInformHostOfParamChange(int) override {}
    std::unique_ptr<framework::IGraphics> CreateGraphics() override {
        return std::make_unique<framework::IGraphics>(*this, 720, 508, 60, 1.f);
    }
    void LayoutUI(framework::IGraphics&) override {}
    void SetUI(framework::IGraphics* graphics) override { ui_ = graphics; }
    framework::IGraphics* GetUI() override { return ui_; }
    int EditorWidth() const override { return 720; }
    int EditorHeight() const override { return 508; }

private:
    framework::Parameter unused_{framework::Parameter::Declaration{}};
    framework::IGraphics* ui_ = nullptr;
};

// The editor's 11-point label style, as the layout passes it to the bar and the pill.
inline framework::IText labelStyle() { return framework::IText(11.f, {255, 250, 250, 250}, "Roboto-Regular"); }

// A graphics context of the editor's size with nothing attached, for one control under test.
class ControlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        graphics_ = delegate_.CreateGraphics();
        graphics_->EnableMouseOver(true);  // as the editor layout does
        ASSERT_TRUE(graphics_->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    }

    framework::IGraphics& ui() { return *graphics_; }

    void click(float x, float y) {
        graphics_->OnMouseMove(x, y, {});
        graphics_->OnMouseDown(x, y, framework::IMouseMod{true});
        graphics_->OnMouseUp(x, y, framework::IMouseMod{true});
    }

    // One frame as the view runs it: ask what is dirty, then draw it.
    void runFrame() {
        framework::IRECT area;
        if (graphics_->IsDirty(area)) graphics_->RenderOffscreen();
    }

    testsupport::TempFolder temp_;  // the user's files: presets, the update cache and marker
    NoParameterDelegate delegate_;
    std::unique_ptr<framework::IGraphics> graphics_;
};

}  // namespace editor_test
