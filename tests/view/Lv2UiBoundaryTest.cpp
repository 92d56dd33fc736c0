// The LV2 UI glue against a plug-in whose editor throws: no exception crosses the C entry points.
#include "framework/PluginBase.h"
#include "framework/graphics/IGraphics.h"
#include "framework/lv2/Lv2Ui.h"

#include <lv2/ui/ui.h>

#include <stdexcept>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/XvfbTest.h"

namespace {

using framework::IGraphics;

// One parameter, an empty editor, and hooks that throw while `throwing` is set.
class ThrowingPlugin : public framework::PluginBase {
public:
    static inline bool throwing = false;

    ThrowingPlugin() : PluginBase(config()) {
        framework::Parameter::Declaration gain;
        gain.name = "Gain";
        AddParam(gain);
    }
    void ProcessBlock(double**, double**, int) override {}
    std::unique_ptr<IGraphics> CreateGraphics() override {
        return std::make_unique<IGraphics>(*this, 200, 100, 60, 1.f);
    }
    void LayoutUI(IGraphics&) override {}
    void OnParamChangeUI(int, framework::ChangeSource) override { throwIfAsked(); }
    void OnHostResize(int, int) override { throwIfAsked(); }

    static void throwIfAsked() {
        if (throwing) throw std::runtime_error("editor failure");
    }

private:
    static framework::Config config() {
        framework::Config config;
        config.paramCount = 1;
        config.channelIO = "2-2";
        return config;
    }
};

framework::lv2::PluginInfo throwingPluginInfo() {
    framework::lv2::PluginInfo info;
    info.uri = "urn:orvalline:test:throwing";
    info.create = [] { return std::make_unique<ThrowingPlugin>(); };
    info.outputs = {{"Level", "dB", -90.f, 0.f, -90.f}};
    info.showOutputs = [](framework::PluginBase&, const float*) { ThrowingPlugin::throwIfAsked(); };
    return info;
}

class Lv2UiBoundaryTest : public testsupport::XvfbTest {
protected:
    Lv2UiBoundaryTest() : XvfbTest(400, 300) {}
    void TearDown() override {
        ThrowingPlugin::throwing = false;
        XvfbTest::TearDown();
    }
};

// A port event, an idle call and a resize whose work throws answer as a failed call does, and the
// UI goes on working once the editor recovers.
TEST_F(Lv2UiBoundaryTest, AThrowingEditorNeverThrowsThroughTheEntryPoints) {
    static const framework::lv2::PluginInfo info = throwingPluginInfo();
    const LV2UI_Descriptor* descriptor = framework::lv2::uiDescriptorFor(info);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    const auto* resize = static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize));
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(resize, nullptr);

    LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature* features[] = {&parentFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    const LV2UI_Write_Function ignoreWrites = [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
    LV2UI_Handle ui =
        descriptor->instantiate(descriptor, info.uri.c_str(), "", ignoreWrites, nullptr, &widget, features);
    ASSERT_NE(ui, nullptr);

    const float value = 0.75f;
    const uint32_t gainPort = framework::lv2::PortLayout::kFirstParameter;
    ThrowingPlugin::throwing = true;
    descriptor->port_event(ui, gainPort, sizeof value, 0, &value);
    EXPECT_EQ(idle->idle(ui), 0);
    EXPECT_NE(resize->ui_resize(ui, 300, 150), 0);

    ThrowingPlugin::throwing = false;
    descriptor->port_event(ui, gainPort, sizeof value, 0, &value);
    EXPECT_EQ(idle->idle(ui), 0);
    EXPECT_EQ(resize->ui_resize(ui, 300, 150), 0);
    descriptor->cleanup(ui);
}

}  // namespace
