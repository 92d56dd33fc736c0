// The plug-in's own editor in a host's window under Wine, used the way a user does: every click,
// drag and key goes through the X server with xdotool, then through Wine's input into the
// editor's Win32 window, not through the view's own entry points. Wine starts xdotool, a Linux
// program, as such.
#include "core/Orvalline.h"
#include "editor/PresetBarControl.h"
#include "editor/SettingsMenuControl.h"
#include "platform/Files.h"
#include "presets/PresetStore.h"
#include "product/Parameters.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/TempFolder.h"
#include "tools/snapshot/Win32EditorFrame.h"

#include "framework/vst3/Vst3PlugView.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using enum product::ParamIndex;

namespace {

using editor::PresetBarControl;
using editor::SettingsMenuControl;
using framework::IRECT;

const wchar_t kXdotool[] = L"/usr/bin/xdotool";

class Win32InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display for Wine's windows (tools/windows/test.sh starts one for Wine)";
        if (GetFileAttributesW(kXdotool) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "xdotool is not installed";
        ASSERT_NE(host_.window(), nullptr);
        plugin_ = std::make_unique<core::Orvalline>(core::Orvalline::UpdateWorkerStart::Off);
        view_ = new framework::Vst3PlugView(*plugin_, [this] { plugin_->RunIdleTick(); });
        view_->setFrame(&host_);
        ASSERT_EQ(view_->attached(host_.window(), "HWND"), vst3::kResultOk);
        SetForegroundWindow(host_.window());
        host_.pump(200);
    }

    void TearDown() override {
        if (view_) {
            view_->removed();
            view_->setFrame(nullptr);
            view_->release();
        }
        plugin_.reset();
    }

    // Runs xdotool with these commands, serving the host's messages meanwhile; the pointer's
    // positions are given in base pixels of the editor at 1x. Wine gives no exit status of a
    // Linux program, so the caller waits for what the commands do.
    void xdotool(const std::string& commands) {
        std::wstring line = std::wstring(kXdotool) + L" " + std::wstring(commands.begin(), commands.end());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            << GetLastError();
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    // "mousemove X Y" for a point of the editor, in the screen's pixels.
    std::string pointerTo(float x, float y) const {
        POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
        ClientToScreen(host_.editorWindow(), &point);
        return "mousemove --sync " + std::to_string(point.x) + " " + std::to_string(point.y);
    }

    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
        for (int waited = 0; waited < milliseconds && !done(); waited += 20)
            host_.pump(20);
        return done();
    }

    template <class Control>
    Control* find() const {
        const std::vector<Control*> found = testsupport::controlsOfType<Control>(*view_->GetGraphics());
        return found.empty() ? nullptr : found.front();
    }

    double value(int index) const { return plugin_->GetParam(index).value(); }

    testsupport::TempFolder temp_{testsupport::TempFolder::UpdateChecks::Off};  // the presets saved
    editorhost::Win32EditorFrame host_{720, 508};
    std::unique_ptr<core::Orvalline> plugin_;
    framework::Vst3PlugView* view_ = nullptr;
};

TEST_F(Win32InputTest, AClickOnARatioButtonSetsTheRatio) {
    xdotool(pointerTo(208, 176) + " click 1");  // "8"
    EXPECT_TRUE(pumpUntil([&] { return value(kRatio) == 1.0; })) << value(kRatio);
}

TEST_F(Win32InputTest, DraggingAKnobUpRaisesItsValue) {
    const double before = value(kDrive);
    xdotool(pointerTo(171, 263) + " mousedown 1 sleep 0.1 mousemove_relative --sync 0 -40 sleep 0.1 " +
            "mousemove_relative --sync 0 -40 sleep 0.1 mouseup 1");
    EXPECT_TRUE(pumpUntil([&] { return value(kDrive) > before + 1.0; })) << value(kDrive);
}

TEST_F(Win32InputTest, AValueTypedIntoAReadOutIsTaken) {
    xdotool(pointerTo(62, 429) + " click 1 sleep 0.5 type --delay 50 -- -6.5");  // the input's read-out
    host_.pump(1500);
    xdotool("key Return");
    EXPECT_TRUE(pumpUntil([&] { return value(kInput) == -6.5; })) << value(kInput);
}

TEST_F(Win32InputTest, SaveAsSavesUnderTheTypedNameInTheUsersPresetsFolder) {
    auto* bar = find<PresetBarControl>();
    ASSERT_NE(bar, nullptr);
    const IRECT saveAs = bar->layout().rectOf(PresetBarControl::SaveAs);
    xdotool(pointerTo(saveAs.MW(), saveAs.MH()) + " click 1 sleep 0.5 type --delay 50 mix2");
    host_.pump(1500);
    xdotool("key Return");
    const std::filesystem::path saved = presets::presetsFolder() / "mix2.lspreset";
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(saved); })) << saved;
    // The user's local application data, which the temporary folder stands in for.
    EXPECT_EQ(saved, platform::localAppDataFolder() / "Orvalline" / "Presets" / "mix2.lspreset");
}

TEST_F(Win32InputTest, TheMenusScaleItemResizesTheWindowThroughTheHost) {
    auto* bar = find<PresetBarControl>();
    auto* menu = find<SettingsMenuControl>();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(menu, nullptr);
    const IRECT button = bar->layout().rectOf(PresetBarControl::Menu);
    xdotool(pointerTo(button.MW(), button.MH()) + " click 1");
    ASSERT_TRUE(pumpUntil([&] { return menu->menu().NItems() > 11; }));
    host_.pump(300);
    // The arrow keys step over the entries that cannot be chosen, down to "Window 1.5x".
    std::string keys = "key";
    for (int item = 0; item <= 11; ++item) {
        const auto& entry = menu->menu().GetItem(item);
        if (!entry.separator && entry.enabled) keys += " Down";
    }
    xdotool(keys + " Return");
    ASSERT_TRUE(pumpUntil([&] { return !host_.resizeRequests.empty(); }));
    EXPECT_EQ(host_.resizeRequests.back().getWidth(), 1080);
    EXPECT_EQ(host_.resizeRequests.back().getHeight(), 762);
    RECT client{};
    GetClientRect(host_.editorWindow(), &client);
    EXPECT_EQ(client.right, 1080);
    EXPECT_EQ(client.bottom, 762);
}

}  // namespace
