// A host that saves and restores the state on a thread of its own while its UI thread opens and
// closes the editor and its audio thread processes: the situation the VST3 threading rules allow.
// Run under ThreadSanitizer it must report nothing; everywhere it must keep the values sound.
#include "product/Parameters.h"
#include "tests/support/StateChunkBuilder.h"
#include "tests/support/TempFolder.h"
#include "tools/host/VstHost.h"
#include "tools/snapshot/EditorFrame.h"
#include "tools/snapshot/XvfbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/XvfbTest.h"

namespace {

using product::kMix;

double secondsToRun() {
    const char* text = std::getenv("ORVALLINE_CONCURRENCY_SECONDS");
    return text ? std::atof(text) : 3.0;
}

}  // namespace

TEST(ConcurrentState, SavesAndRestoresWhileTheEditorOpensAndTheAudioRuns) {
    const testsupport::TempFolder userData(testsupport::TempFolder::UpdateChecks::Off);  // the instances' files
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = vsthost::Plugin::create(*module, error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(plugin->startProcessing(48000.0, 256, false, 2, 2));

    editorhost::XvfbServer server;
    ASSERT_TRUE(server.running()) << "Xvfb could not be started";
    Display* display = testsupport::connectToServer(server);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1600, 1100, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    // Two states that differ in everything the editor shows: theme, size, name, values.
    auto state = [](int theme, int width, int height, const char* name, double mix) {
        testsupport::StateChunkBuilder builder;
        builder.chunk.colourTheme = theme;
        builder.chunk.editorWidth = width;
        builder.chunk.editorHeight = height;
        builder.chunk.presetName = name;
        builder.chunk.values.assign(22, 0.0);
        builder.chunk.values[kMix] = mix;
        return builder.componentState();
    };
    const std::vector<uint8_t> states[] = {state(1, 720, 508, "Soft", 30.0), state(4, 1080, 762, "Hard", 90.0)};

    std::atomic<bool> stop{false};
    std::atomic<int> restores{0}, blocks{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* channels[2] = {left.data(), right.data()};
        for (int n = 0; !stop.load(); ++n) {
            for (int i = 0; i < 256; ++i)
                left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                    0.5f * static_cast<float>(std::sin(0.01 * (n * 256 + i)));
            plugin->process(channels, channels, 256, nullptr);
            ++blocks;
        }
    });
    std::thread host([&] {
        for (int n = 0; !stop.load(); ++n) {
            const std::vector<uint8_t> saved = plugin->saveState();
            EXPECT_TRUE(plugin->restoreState(states[n % 2]));
            std::vector<uint8_t> damaged = saved;
            damaged.resize(damaged.size() / 2);
            EXPECT_FALSE(plugin->restoreState(damaged));
            ++restores;
        }
    });

    editorhost::EditorFrame frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(secondsToRun());
    int opened = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        vst3::IPlugView* view = plugin->controller().createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), vst3::kPlatformTypeX11EmbedWindowID),
                  vst3::kResultOk);
        frame.pump(60);  // a few ticks: values, theme, layout
        view->removed();
        view->setFrame(nullptr);
        view->release();
        ++opened;
    }
    stop.store(true);
    audio.join();
    host.join();

    EXPECT_GT(opened, 1);
    EXPECT_GT(restores.load(), 1);
    EXPECT_GT(blocks.load(), 1);
    const double mix = plugin->controller().normalizedParamToPlain(kMix, plugin->controller().getParamNormalized(kMix));
    EXPECT_TRUE(mix == 30.0 || mix == 90.0) << mix;

    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
