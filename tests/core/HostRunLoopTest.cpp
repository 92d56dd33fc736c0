// The idle tick with no editor open: driven by a timer on the run loop that the host context
// offers, which stands aside while an open editor's view ticks.
#include "PluginHost.h"
#include "tools/snapshot/EditorFrame.h"
#include "tools/snapshot/XvfbServer.h"

#include <functional>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

#include <unistd.h>

namespace {

const std::string kPresetName = "Warm Bus";

class HostRunLoopTest : public PluginTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_);
        std::string error;
        plugin_ = vsthost::Plugin::create(*module_, error, &runLoop);
        ASSERT_TRUE(plugin_) << error;
    }

    // A named preset at rest: restoring it asks for a new baseline at the next tick.
    void restorePreset() { ASSERT_TRUE(plugin().restoreState(chunk(0, 0, 0, kPresetName, 0, values(22, 0.0)))); }
    bool presetModified() { return savedChunk(plugin()).presetModified; }

    // The plug-in's TearDown releases the effect while this loop still exists.
    vsthost::RunLoop runLoop;
};

TEST_F(HostRunLoopTest, RegistersOneTwentyMillisecondTimer) {
    ASSERT_EQ(runLoop.timers().size(), 1u);
    EXPECT_EQ(runLoop.timers()[0].milliseconds, 20u);
}

TEST_F(HostRunLoopTest, TicksTakeTheBaselineAfterARestoreAndMarkLaterChangesWithNoEditorOpen) {
    struct Case {
        const char* how;
        std::function<void()> moveMix;
    };
    const Case cases[] = {
        {"the controller", [this] { setPlain(kMix, 50.0); }},
        {"automation in a block",
         [this] {
             ASSERT_TRUE(plugin().startProcessing(48000.0, 64, false, 2, 2));
             std::vector<float> left(64, 0.f), right(64, 0.f);
             float* channels[2] = {left.data(), right.data()};
             vsthost::ParameterChanges changes;
             changes.add(kMix, 0, 0.5);
             EXPECT_EQ(plugin().process(channels, channels, 64, &changes), vst3::kResultOk);
             plugin().stopProcessing();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        restorePreset();
        runLoop.fireTimers();
        c.moveMix();
        EXPECT_EQ(presetModified(), 0) << "marked only by the next tick";
        runLoop.fireTimers();
        EXPECT_EQ(presetModified(), 1);
    }
}

TEST_F(HostRunLoopTest, TerminateUnregistersTheTimerAndLateCallsDoNothing) {
    restorePreset();
    plugin().component().terminate();
    EXPECT_TRUE(runLoop.timers().empty());
    // A host that still calls: no baseline is taken, so the change below marks nothing.
    runLoop.fireEveryHandler();
    setPlain(kMix, 50.0);
    runLoop.fireEveryHandler();
    EXPECT_EQ(presetModified(), 0);
    // The loop outlives the effect and still holds the handler.
    plugin_.reset();
    runLoop.fireEveryHandler();
}

TEST_F(HostRunLoopTest, AnEffectReleasedWithoutTerminateUnregistersItsTimer) {
    vst3::PClassInfo info{};
    ASSERT_TRUE(module_->findEffectClass(info));
    vsthost::RunLoop loop;
    vsthost::HostApplication host;
    host.extra = &loop;
    void* object = nullptr;
    ASSERT_EQ(module_->factory().createInstance(info.cid, vst3::IComponent::iid.bytes, &object), vst3::kResultOk);
    auto* component = static_cast<vst3::IComponent*>(object);
    ASSERT_EQ(component->initialize(&host), vst3::kResultOk);
    EXPECT_EQ(loop.timers().size(), 1u);
    component->release();
    EXPECT_TRUE(loop.timers().empty());
    loop.fireEveryHandler();
}

// Hosts that follow the Linux run-loop guidance offer the loop on the factory's host context and
// not on the context given to initialize: the tick runs from there just the same.
TEST_F(PluginTest, TheFactorysHostContextOffersTheRunLoopToo) {
    vsthost::RunLoop loop;
    vsthost::HostApplication factoryHost;
    factoryHost.extra = &loop;
    void* object = nullptr;
    ASSERT_EQ(module_->factory().queryInterface(vst3::IPluginFactory3::iid.bytes, &object), vst3::kResultOk);
    auto* factory = static_cast<vst3::IPluginFactory3*>(object);
    ASSERT_EQ(factory->setHostContext(&factoryHost), vst3::kResultOk);
    {
        std::string error;
        auto instance = vsthost::Plugin::create(*module_, error);  // its own context has no run loop
        ASSERT_TRUE(instance) << error;
        ASSERT_EQ(loop.timers().size(), 1u);
        ASSERT_TRUE(instance->restoreState(chunk(0, 0, 0, kPresetName, 0, values(22, 0.0))));
        loop.fireTimers();
        instance->controller().setParamNormalized(kMix, 0.5);
        loop.fireTimers();
        EXPECT_TRUE(testsupport::readStateChunk(instance->saveState())->presetModified) << "the factory's loop ticks";
    }
    EXPECT_TRUE(loop.timers().empty());
    EXPECT_EQ(factory->setHostContext(nullptr), vst3::kResultOk);
    factory->release();
}

// Without a run loop on the host context nothing ticks while no editor is open.
TEST_F(PluginTest, AHostContextWithoutARunLoopLeavesTheTickToTheEditor) {
    ASSERT_TRUE(plugin().restoreState(chunk(0, 0, 0, kPresetName, 0, values(22, 0.0))));
    setPlain(kMix, 50.0);
    EXPECT_FALSE(savedChunk(plugin()).presetModified) << "the baseline is still to be taken";
}

TEST_F(HostRunLoopTest, WhileTheEditorIsOpenOnlyItsViewTicks) {
    editorhost::XvfbServer server;
    ASSERT_TRUE(server.running()) << "Xvfb could not be started";
    Display* display = nullptr;
    // A loaded machine's Xvfb now and then refuses a connection at once; it is retried.
    for (int tries = 0; tries < 50 && !display; ++tries) {
        display = XOpenDisplay(server.displayName().c_str());
        if (!display) usleep(20000);
    }
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1600, 1100, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    editorhost::EditorFrame frame;
    vst3::IPlugView* view = controller().createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultOk);

    restorePreset();
    runLoop.fireTimers();  // stands aside: the baseline is not taken here
    setPlain(kMix, 50.0);
    frame.pump(100);  // the view's tick takes it, with the new Mix
    EXPECT_EQ(presetModified(), 0);
    setPlain(kMix, 60.0);
    frame.pump(100);
    EXPECT_EQ(presetModified(), 1) << "the view ticks";

    view->removed();
    view->setFrame(nullptr);
    view->release();

    // Closed: the host context's timer ticks again.
    restorePreset();
    runLoop.fireTimers();
    setPlain(kMix, 50.0);
    runLoop.fireTimers();
    EXPECT_EQ(presetModified(), 1);

    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

}  // namespace
