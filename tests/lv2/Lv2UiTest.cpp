// The LV2 UI module as an LV2 host loads it: embedded through ui:parent in a window of ours on an
// Xvfb, driven by its idle interface. It paints, a click reaches write_function (with ui:touch
// around it), the host can resize it, and it opens and closes without leaking.
#include "Lv2Host.h"
#include "core/Orvalline.h"
#include "framework/lv2/Lv2Plugin.h"
#include "product/Parameters.h"
#include "tests/support/TempFolder.h"
#include "tools/snapshot/XvfbServer.h"

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/XvfbTest.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using enum product::ParamIndex;

namespace {

const std::string kUiUri = "https://moorbeckle.example/plugins/orvalline#ui";
const framework::lv2::PortLayout kLayout{kNumParams, 7, kKey, true};

int openDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// What the host side saw of the UI.
struct HostLog {
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> atoms;  // port and the atom, header included
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizes;
};

class Lv2UiTest : public testsupport::XvfbTest {
protected:
    Lv2UiTest() : XvfbTest(1500, 1100) {}

    static void SetUpTestSuite() {
        XvfbTest::SetUpTestSuite();
        module = dlopen((std::string(ORVALLINE_LV2_BUNDLE) + "/OrvallineUI.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    void SetUp() override {
        XvfbTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(module, nullptr) << dlerror();
        using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
        auto entry = reinterpret_cast<DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->URI, kUiUri);
        EXPECT_EQ(entry(1), nullptr);
    }

    // Instantiates the UI with ui:parent, ui:resize and ui:touch; nullptr when it refuses. The
    // parent is a frame inside the top-level window, painted green where nothing covers it, which
    // takes the size the UI asks for through ui:resize, as hosts' frames do, unless
    // frameKeepsItsSize.
    LV2UI_Handle open(HostLog& log, bool withParent = true, float scaleFactor = 0.0f) {
        if (frame == 0) {
            frame = XCreateSimpleWindow(display, parent, 0, 0, frameWidth, frameHeight, 0, 0, kFrameGreen);
            XMapWindow(display, frame);
            XSync(display, False);
        }
        hostLog = &log;
        resizeFeature = {this, [](LV2UI_Feature_Handle handle, int width, int height) {
                             auto* self = static_cast<Lv2UiTest*>(handle);
                             self->hostLog->sizes.emplace_back(width, height);
                             if (!self->frameKeepsItsSize)
                                 XResizeWindow(self->display, self->frame, static_cast<unsigned>(width),
                                               static_cast<unsigned>(height));
                             XFlush(self->display);
                             return 0;
                         }};
        touchFeature = {&log, [](LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
                            static_cast<HostLog*>(handle)->touches.emplace_back(port, grabbed);
                        }};
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(frame)};
        const LV2_Feature resize{LV2_UI__resize, &resizeFeature};
        const LV2_Feature touch{LV2_UI__touch, &touchFeature};
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, map.map(LV2_UI__scaleFactor), sizeof scaleFactor, map.map(LV2_ATOM__Float),
             &scaleFactor},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        // Port indices by symbol, as lilv reads them from the bundle.
        portMapFeature = {nullptr, [](LV2UI_Feature_Handle, const char* symbol) {
                              const uint32_t index = lv2test::Instance::portIndexOf(symbol);
                              return index == UINT32_MAX ? LV2UI_INVALID_PORT_INDEX : index;
                          }};
        const LV2_Feature portMap{LV2_UI__portMap, &portMapFeature};
        std::vector<const LV2_Feature*> features = {&resize, &touch, &portMap, map.feature()};
        if (withParent) features.push_back(&parentFeature);
        if (scaleFactor > 0.0f) features.push_back(&optionsFeature);
        features.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = descriptor->instantiate(
            descriptor, "https://moorbeckle.example/plugins/orvalline", ORVALLINE_LV2_BUNDLE,
            [](LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
                auto* host = static_cast<HostLog*>(const_cast<void*>(controller));
                if (format == 0 && size == sizeof(float))
                    host->writes.emplace_back(port, *static_cast<const float*>(buffer));
                else if (format == eventTransfer())
                    host->atoms.emplace_back(port, std::vector<uint8_t>(static_cast<const uint8_t*>(buffer),
                                                                        static_cast<const uint8_t*>(buffer) + size));
            },
            &log, &widget, features.data());
        editor = reinterpret_cast<Window>(widget);
        return handle;
    }

    void idle(LV2UI_Handle handle, int milliseconds) {
        const auto* idleInterface =
            static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 5) {
            idleInterface->idle(handle);
            XSync(display, False);
            usleep(5000);
        }
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XSync(display, False);
    }

    std::pair<int, int> editorSize() { return sizeOf(editor); }
    std::pair<int, int> sizeOf(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        return {attributes.width, attributes.height};
    }

    // The frame's pixels that still show its own green: what nothing painted over.
    int stalePixels() {
        const auto [width, height] = sizeOf(frame);
        XImage* image = XGetImage(display, frame, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!image) return -1;
        int stale = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                stale += (XGetPixel(image, x, y) & 0xFFFFFF) == kFrameGreen ? 1 : 0;
        XDestroyImage(image);
        return stale;
    }

    // Every fourth pixel of every fourth row of the editor's window.
    std::vector<unsigned long> pixels() {
        const auto [width, height] = editorSize();
        XImage* image = XGetImage(display, editor, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        std::vector<unsigned long> sampled;
        if (!image) return sampled;
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4)
                sampled.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return sampled;
    }
    size_t coloursShown() {
        const std::vector<unsigned long> sampled = pixels();
        return std::set<unsigned long>(sampled.begin(), sampled.end()).size();
    }

    static LV2_URID eventTransfer() { return map.map(LV2_ATOM__eventTransfer); }

    static void* module;
    static lv2test::UridMap map;
    static constexpr unsigned long kFrameGreen = 0x00FF00;
    const LV2UI_Descriptor* descriptor = nullptr;
    Window frame = 0;
    unsigned frameWidth = 1;
    unsigned frameHeight = 1;
    bool frameKeepsItsSize = false;
    HostLog* hostLog = nullptr;
    Window editor = 0;
    LV2UI_Resize resizeFeature{};
    LV2UI_Touch touchFeature{};
    LV2UI_Port_Map portMapFeature{};
};

lv2test::UridMap Lv2UiTest::map;
void* Lv2UiTest::module = nullptr;

TEST_F(Lv2UiTest, NeedsAParentWindow) {
    HostLog log;
    EXPECT_EQ(open(log, false), nullptr);
}

TEST_F(Lv2UiTest, PaintsTakesAClickAndFollowsTheHostsSize) {
    HostLog log;
    LV2UI_Handle handle = open(log);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(editor, 0u);
    idle(handle, 300);
    EXPECT_EQ(editorSize(), std::make_pair(720, 508));
    ASSERT_FALSE(log.sizes.empty());
    EXPECT_EQ(log.sizes.front(), std::make_pair(720, 508));
    EXPECT_GT(coloursShown(), 20u) << "the editor did not paint";

    // Host values arrive as port events: the global bypass pill shows "BYPASSED" for 1 and
    // a click sends the toggled value back.
    const float on = 1.0f;
    descriptor->port_event(handle, kLayout.parameter(kBypass), sizeof on, 0, &on);
    idle(handle, 100);
    click(643, 62);  // the global "Bypass" pill
    idle(handle, 200);
    const uint32_t bypassPort = kLayout.parameter(kBypass);
    ASSERT_FALSE(log.writes.empty()) << "the click reached no port";
    EXPECT_EQ(log.writes.back(), std::make_pair(bypassPort, 0.0f));
    EXPECT_EQ(log.touches, (std::vector<std::pair<uint32_t, bool>>{{bypassPort, true}, {bypassPort, false}}));

    // The host resizes the UI through the UI's own ui:resize interface, with the frame around it
    // (the UI follows its parent: a frame left at the old size would take it back there).
    const auto* resize = static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize));
    ASSERT_NE(resize, nullptr);
    XResizeWindow(display, frame, 1080, 762);
    XSync(display, False);
    EXPECT_EQ(resize->ui_resize(handle, 1080, 762), 0);
    idle(handle, 200);
    EXPECT_EQ(editorSize(), std::make_pair(1080, 762));
    EXPECT_GT(coloursShown(), 20u);

    // Meters: what the DSP instance measured arrives as output port values (the left stage's
    // gain reduction, the input's peak and level) and moves the editor's meters.
    const std::vector<unsigned long> before = pixels();
    const float reduction = 9.0f;
    const float level = -6.0f;
    descriptor->port_event(handle, kLayout.output(0), sizeof reduction, 0, &reduction);
    descriptor->port_event(handle, kLayout.output(2), sizeof level, 0, &level);
    descriptor->port_event(handle, kLayout.output(3), sizeof level, 0, &level);
    idle(handle, 200);
    EXPECT_NE(pixels(), before) << "the meters did not move";
    descriptor->cleanup(handle);
}

// The settings that are not parameters live in the DSP instance's state: the UI asks for them
// when it opens, takes them, and sends its own back when they change, never before it has them.
TEST_F(Lv2UiTest, TakesTheSettingsOfTheDspInstanceAndSendsItsOwn) {
    HostLog log;
    LV2UI_Handle handle = open(log);
    ASSERT_NE(handle, nullptr);
    const LV2_URID chunk = map.map(LV2_ATOM__Chunk);
    ASSERT_EQ(log.atoms.size(), 1u);
    EXPECT_EQ(log.atoms[0].first, kLayout.control());
    const LV2_Atom request{0, chunk};
    EXPECT_EQ(log.atoms[0].second, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&request),
                                                        reinterpret_cast<const uint8_t*>(&request) + sizeof request));
    idle(handle, 300);
    EXPECT_EQ(log.atoms.size(), 1u) << "the UI sent its own settings before it had the DSP instance's";

    // The DSP instance's state, with the "Blue" theme.
    framework::ByteChunk state;
    core::Orvalline(core::Orvalline::UpdateWorkerStart::Off).WriteComponentState(state);
    std::vector<uint8_t> message(sizeof(LV2_Atom) + static_cast<size_t>(state.size()));
    const LV2_Atom header{static_cast<uint32_t>(state.size()), chunk};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, state.data(), static_cast<size_t>(state.size()));
    message[sizeof header + 8] = 3;
    descriptor->port_event(handle, kLayout.notify(), static_cast<uint32_t>(message.size()), eventTransfer(),
                           message.data());
    idle(handle, 300);
    EXPECT_EQ(log.atoms.size(), 1u) << "nothing changed, so nothing goes back";

    click(643, 62);  // the global "Bypass" pill: the UI's state changes
    idle(handle, 400);
    ASSERT_EQ(log.atoms.size(), 2u);
    const std::vector<uint8_t>& sent = log.atoms[1].second;
    EXPECT_EQ(log.atoms[1].first, kLayout.control());
    ASSERT_EQ(sent.size(), message.size());
    EXPECT_EQ(sent[sizeof header + 8], 3) << "the theme the DSP instance gave";
    EXPECT_NE(std::vector<uint8_t>(sent.begin() + sizeof header, sent.end()),
              std::vector<uint8_t>(message.begin() + sizeof header, message.end()));
    descriptor->cleanup(handle);
}

// A preset file of the preset bar, as the VST3 editor writes it, loads in the LV2 UI: its values
// reach the host as port writes, its name the DSP instance's state.
TEST_F(Lv2UiTest, LoadsPresetFilesOfThePresetBar) {
    // The UI module's own instance starts in this folder too: the marker keeps it off the network.
    const testsupport::TempFolder data(testsupport::TempFolder::UpdateChecks::Off);
    framework::ByteChunk state;
    {
        core::Orvalline author{core::Orvalline::UpdateWorkerStart::Off};
        author.WriteComponentState(state);
        author.GetParam(kDrive).set(12.0);
        author.GetParam(kMix).set(60.0);
        author.presets().savePreset("Warm Bus", false);
    }

    HostLog log;
    LV2UI_Handle handle = open(log);
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> message(sizeof(LV2_Atom) + static_cast<size_t>(state.size()));
    const LV2_Atom header{static_cast<uint32_t>(state.size()), map.map(LV2_ATOM__Chunk)};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, state.data(), static_cast<size_t>(state.size()));
    descriptor->port_event(handle, kLayout.notify(), static_cast<uint32_t>(message.size()), eventTransfer(),
                           message.data());
    idle(handle, 100);

    click(263, 16);  // the preset bar's "next" arrow: the first preset
    idle(handle, 400);
    auto written = [&](int index) {
        float value = std::nanf("");
        for (const auto& [port, v] : log.writes)
            if (port == kLayout.parameter(index)) value = v;
        return value;
    };
    EXPECT_EQ(written(kDrive), 12.0f);
    EXPECT_EQ(written(kMix), 60.0f);
    ASSERT_FALSE(log.atoms.empty());
    const std::vector<uint8_t>& sent = log.atoms.back().second;
    const std::string name = "Warm Bus";
    EXPECT_NE(std::search(sent.begin(), sent.end(), name.begin(), name.end()), sent.end())
        << "the preset's name did not reach the DSP instance";
    descriptor->cleanup(handle);
}

TEST_F(Lv2UiTest, FollowsTheHostsScaleFactor) {
    HostLog log;
    LV2UI_Handle handle = open(log, true, 2.0f);
    ASSERT_NE(handle, nullptr);
    idle(handle, 200);
    EXPECT_EQ(editorSize(), std::make_pair(1440, 1016));
    ASSERT_FALSE(log.sizes.empty());
    EXPECT_EQ(log.sizes.back(), std::make_pair(1440, 1016));
    descriptor->cleanup(handle);
}

// The UI fills its parent as the VST3 view fills its frame: it follows the host's ui:resize and
// the parent's own size both ways, and where the host keeps the parent larger than asked, the
// editor is scaled to fit and the rest painted in its background; nothing shows stale content.
TEST_F(Lv2UiTest, FillsItsParentAtEverySize) {
    HostLog log;
    frameWidth = 1200;  // a restored session: larger than the editor asks for, and kept so
    frameHeight = 900;
    frameKeepsItsSize = true;
    LV2UI_Handle handle = open(log);
    ASSERT_NE(handle, nullptr);
    idle(handle, 600);
    ASSERT_FALSE(log.sizes.empty());
    EXPECT_EQ(log.sizes.front(), std::make_pair(720, 508));
    EXPECT_EQ(editorSize(), std::make_pair(1200, 900));
    EXPECT_EQ(stalePixels(), 0);

    frameKeepsItsSize = false;
    const auto* resize = static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize));
    ASSERT_NE(resize, nullptr);
    const struct {
        const char* how;
        int width, height;
        bool byTheHost;  // through the UI's ui:resize; else the parent alone changes
    } steps[] = {
        {"the host shrinks it", 720, 508, true},     {"the host grows it", 1440, 1016, true},
        {"the parent shrinks", 800, 600, false},     {"the parent grows, wider", 1400, 700, false},
        {"the host, another shape", 900, 900, true}, {"the parent shrinks to the smallest", 540, 381, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.how);
        XResizeWindow(display, frame, static_cast<unsigned>(step.width), static_cast<unsigned>(step.height));
        XSync(display, False);
        if (step.byTheHost) {
            EXPECT_EQ(resize->ui_resize(handle, step.width, step.height), 0);
        }
        idle(handle, 500);
        EXPECT_EQ(editorSize(), std::make_pair(step.width, step.height));
        EXPECT_EQ(stalePixels(), 0);
        EXPECT_GT(coloursShown(), 20u);
    }
    descriptor->cleanup(handle);
}

// The footer shows the auto gain the DSP instance publishes on its output port.
TEST_F(Lv2UiTest, TheFooterShowsThePublishedAutoGain) {
    HostLog log;
    LV2UI_Handle handle = open(log);
    ASSERT_NE(handle, nullptr);
    idle(handle, 300);
    const auto footer = [&] {
        std::vector<unsigned long> strip;
        XImage* image = XGetImage(display, editor, 300, 475, 396, 16, AllPlanes, ZPixmap);
        if (!image) return strip;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 396; ++x)
                strip.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return strip;
    };
    const std::vector<unsigned long> before = footer();
    const float autoGainDb = 14.2f;
    descriptor->port_event(handle, kLayout.output(6), sizeof autoGainDb, 0, &autoGainDb);
    idle(handle, 200);
    const std::vector<unsigned long> after = footer();
    EXPECT_NE(after, before) << "the footer still shows no auto gain";
    descriptor->port_event(handle, kLayout.output(6), sizeof autoGainDb, 0, &autoGainDb);
    idle(handle, 100);
    EXPECT_EQ(footer(), after);
    descriptor->cleanup(handle);
}

TEST_F(Lv2UiTest, OpensAndClosesAHundredTimesWithoutLeaking) {
    // One round first: fonts, caches and the X connection's first use stay.
    HostLog warmUp;
    LV2UI_Handle first = open(warmUp);
    ASSERT_NE(first, nullptr);
    idle(first, 50);
    descriptor->cleanup(first);
    const int descriptors = openDescriptors();
    const long kilobytes = residentKilobytes();
    for (int round = 0; round < 100; ++round) {
        HostLog log;
        LV2UI_Handle handle = open(log);
        ASSERT_NE(handle, nullptr) << round;
        idle(handle, 10);
        descriptor->cleanup(handle);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    if (!lv2test::kSanitized) {
        EXPECT_LT(residentKilobytes() - kilobytes, 16 * 1024) << "resident memory grew by more than 16 MiB";
    }
}

}  // namespace
