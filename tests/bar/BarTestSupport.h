#pragma once

// Shared pieces of the preset bar, settings menu and update pill tests: a plug-in stand-in with
// no parameters, a graphics context with the editor's fonts, and a temporary data folder that
// XDG_DATA_HOME points at for the duration of a test.

#include "framework/EditorDelegate.h"
#include "framework/Parameter.h"
#include "framework/graphics/IGraphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace bartest {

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
inline framework::IText labelStyle() {
    return framework::IText(11.f, {255, 250, 250, 250}, "Roboto-Regular", framework::EAlign::Center,
                            framework::EVAlign::Middle, {255, 30, 30, 30}, {255, 250, 250, 250});
}

// A fresh folder under the system's temporary folder, removed at the end of the test, with
// XDG_DATA_HOME pointing at it so every per-user folder of the plug-in lands inside.
class TemporaryDataHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() / ("orvalline-bar-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
        if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome_ = old;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        graphics_ = delegate_.CreateGraphics();
        graphics_->EnableMouseOver(true);  // as the editor layout does
        ASSERT_TRUE(graphics_->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    }

    void TearDown() override {
        graphics_.reset();
        if (oldDataHome_) {
            setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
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

    std::filesystem::path root_;
    std::optional<std::string> oldDataHome_;
    NoParameterDelegate delegate_;
    std::unique_ptr<framework::IGraphics> graphics_;
};

}  // namespace bartest
