// The idle tick on Windows with no editor open: hosts there offer no run loop, so the module ticks
// from a timer of its own on the thread that initialised the effect, served by that thread's
// message loop, and takes the timer down with the effect.
#include "PluginHost.h"
#include "presets/FactoryPresets.h"
#include "presets/StateChunk.h"

#include <chrono>
#include <functional>

#include <windows.h>

namespace {

constexpr wchar_t kTimerClass[] = L"OrvallineEditorTimers";

HWND timerWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, kTimerClass, nullptr); }

int timerWindowCount() {
    int count = 0;
    for (HWND window = timerWindow(); window; window = FindWindowExW(HWND_MESSAGE, window, kTimerClass, nullptr))
        ++count;
    return count;
}

bool timerClassRegistered() {
    const std::filesystem::path module =
        std::filesystem::path(ORVALLINE_BUNDLE) / "Contents" / "x86_64-win" / "Orvalline.vst3";
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(GetModuleHandleW(module.c_str()), kTimerClass, &info) != 0;
}

// Serves this thread's messages as a host's message loop does, until `ticks` timer messages have
// reached the module's timer windows; false when they did not come within a generous bound.
bool serveTicks(int ticks) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ticks > 0 && std::chrono::steady_clock::now() < giveUp) {
        MSG message;
        while (ticks > 0 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            wchar_t className[64] = {};
            if (message.message == WM_TIMER && message.hwnd && GetClassNameW(message.hwnd, className, 64) > 0 &&
                std::wstring_view(className) == kTimerClass)
                --ticks;
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return ticks == 0;
}

// Serves messages for a while, counting none: whatever the module left behind gets its chance to
// run.
void serveMessagesFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

class WindowsIdleTickTest : public PluginTest {
protected:
    // A named preset at rest: restoring it asks for a new baseline at the next tick.
    void restorePreset() { ASSERT_TRUE(plugin().restoreState(chunk(0, 0, 0, "Warm Bus", 0, values(22, 0.0)))); }
    bool presetModified() { return savedChunk(plugin()).presetModified; }

    // One block of silence carrying `changes`.
    void processBlock(vsthost::ParameterChanges& changes) {
        ASSERT_TRUE(plugin().startProcessing(48000.0, 64, false, 2, 2));
        std::vector<float> left(64, 0.f), right(64, 0.f);
        float* channels[2] = {left.data(), right.data()};
        EXPECT_EQ(plugin().process(channels, channels, 64, &changes), vst3::kResultOk);
        plugin().stopProcessing();
    }
};

TEST_F(WindowsIdleTickTest, TicksWithNoEditorTakeTheBaselineAndMarkLaterChanges) {
    struct Case {
        const char* how;
        std::function<void()> moveMix;
    };
    const Case cases[] = {
        {"the controller", [this] { setPlain(kMix, 50.0); }},
        {"automation in a block",
         [this] {
             vsthost::ParameterChanges changes;
             changes.add(kMix, 0, 0.5);
             processBlock(changes);
         }},
    };
    ASSERT_EQ(timerWindowCount(), 1) << "one timer window for the one effect";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        restorePreset();
        ASSERT_TRUE(serveTicks(1));
        c.moveMix();
        EXPECT_FALSE(presetModified()) << "marked only by the next tick";
        ASSERT_TRUE(serveTicks(1));
        EXPECT_TRUE(presetModified());
    }
}

// A host that sends the program change only with a block: the audio thread leaves it to the tick.
TEST_F(WindowsIdleTickTest, AProgramChangeWithABlockLoadsAtTheNextTick) {
    const std::vector<presets::PresetRecord>& programs = presets::factoryPresets();
    ASSERT_GE(programs.size(), 2u);
    const auto parsed = presets::StateChunk::parse(programs.back().state);
    ASSERT_TRUE(parsed);
    vsthost::ParameterChanges changes;
    changes.add(kProgramChange, 0, 1.0);
    processBlock(changes);
    EXPECT_NE(savedChunk(plugin()).presetName, programs.back().name);
    ASSERT_TRUE(serveTicks(1));
    EXPECT_EQ(savedChunk(plugin()).presetName, programs.back().name);
    EXPECT_EQ(savedChunk(plugin()).values, parsed->chunk.values);
}

// Each effect's timer goes with it, terminated or only released; the window class goes with the
// last, so nothing of the module's is left for a message loop to call into.
TEST_F(WindowsIdleTickTest, TheTimerGoesWithItsEffectAndTheClassWithTheLast) {
    std::string error;
    auto second = vsthost::Plugin::create(*module_, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(timerWindowCount(), 2);

    plugin().component().terminate();
    EXPECT_EQ(timerWindowCount(), 1);
    ASSERT_TRUE(serveTicks(2)) << "the other effect still ticks";
    plugin_.reset();
    EXPECT_EQ(timerWindowCount(), 1);

    second.reset();
    EXPECT_EQ(timerWindowCount(), 0);
    EXPECT_FALSE(timerClassRegistered());
    serveMessagesFor(std::chrono::milliseconds(100));  // ticks already posted find nothing to call
}

}  // namespace
