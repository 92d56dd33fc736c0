// Memory running out inside the entry points a host calls, in every format: each allocation an
// entry point makes fails once, in turn. No exception may reach the host, the call either fails or
// does its work, the instance keeps the state it had or the one the call gives, and it still
// processes and saves as before.
#include "clap/gui.h"
#include "tests/lv2/Lv2Host.h"
#include "tests/support/RealtimeWatch.h"
#include "tests/support/TempFolder.h"
#include "tools/host/ClapHost.h"
#include "tools/host/VstHost.h"
#include "tools/snapshot/EditorFrame.h"
#include "tools/snapshot/XvfbServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// One entry point, called as a host calls it: nothing but the call runs while memory is to fail,
// so every allocation counted is one the call makes.
struct EntryPoint {
    // Printed as the row label and added to every failed expectation, so a failure names the call
    // that broke.
    const char* name;
    std::function<void()> call;
};

// How a format's instance is looked at between the calls.
struct Instance {
    // Whole saved state as bytes; compared with == only, so two states count as the same just when
    // every byte matches.
    std::function<Bytes()> state;
    // Puts the instance back to a state from state(); called before every attempt so each starts
    // from the same bytes.
    std::function<void(const Bytes&)> restore;
    // Processes a block of a loud sine; true when the output is finite and not silent.
    std::function<bool()> processes;
};

// Fails each allocation of the entry point in turn, from the first to the last it makes, each time
// from the same state; returns how many it makes.
int failEachAllocation(const EntryPoint& entry, const Instance& instance) {
    // The state before the call and the state one unhindered call gives are the only two the
    // instance may be left in afterwards.
    const Bytes before = instance.state();
    // A first run with memory free, so after holds what a successful call leaves.
    entry.call();
    const Bytes after = instance.state();
    // Upper bound on the search, so a call that keeps allocating cannot loop for ever.
    constexpr int kMostAllocations = 20000;
    // nth counts from 1: attempt 1 fails the call's first allocation, attempt 2 its second, and so
    // on.
    for (int nth = 1; nth <= kMostAllocations; ++nth) {
        instance.restore(before);
        bool failed = false;
        {
            // The failure lives only in this block, so the state and processing checks below run
            // with memory free again.
            testsupport::AllocationFailure failure(nth);
            entry.call();
            // Read before the object goes out of scope; it tells whether the call reached its nth
            // allocation at all.
            failed = failure.happened();
        }
        const Bytes now = instance.state();
        EXPECT_TRUE(now == before || now == after) << entry.name << ": allocation " << nth << " left a third state";
        EXPECT_TRUE(instance.processes()) << entry.name << ": allocation " << nth;
        // The first attempt whose nth allocation never comes ends the search: a call making 3
        // allocations fails at 1, 2 and 3, runs clean at nth 4 and gives 3.
        if (!failed) return nth - 1;
    }
    // Reached only when all 20000 attempts saw a failure, so the count is not known.
    ADD_FAILURE() << entry.name << " makes more than " << kMostAllocations << " allocations";
    return kMostAllocations;
}

// Runs the entries in order on one instance; each starts from whatever the previous entry's last
// attempt left, which is the before or after state of that entry.
void failEachAllocationOfEach(const std::vector<EntryPoint>& entries, const Instance& instance) {
    for (const EntryPoint& entry : entries) {
        const int allocations = failEachAllocation(entry, instance);
        std::printf("%-48s %5d allocations, each failed once\n", entry.name, allocations);
    }
}

// Amplitude 0.8 and 0.05 radians per sample: one period is about 126 samples, so a 256-sample
// block holds about two.
double sine(int i) { return 0.8 * std::sin(0.05 * i); }

template <class Sample>
bool finiteAndAudible(const std::vector<Sample>& samples) {
    double energy = 0.0;
    for (const Sample s : samples) {
        if (!std::isfinite(s)) return false;
        energy += static_cast<double>(s) * static_cast<double>(s);
    }
    return energy > 0.0;
}

// Block length used both for the sine blocks and for the rate and size the instances are prepared
// with.
constexpr int kBlock = 256;

// A block of a loud sine on both channels, processed in place.
struct SineBlock {
    // Both channels get the same sine, starting at sample 0 with value 0.
    SineBlock() {
        for (int i = 0; i < kBlock; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = static_cast<float>(sine(i));
    }
    bool audible() const { return finiteAndAudible(left) && finiteAndAudible(right); }

    // Declared before channels, so both vectors exist when channels takes their data pointers.
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    // The same two pointers are passed as input and output, so the plug-in overwrites the sine
    // with its result.
    float* channels[2] = {left.data(), right.data()};
};

// An Xvfb of the test's own for the editors, with a top-level window that stands for the host's.
class Screen {
public:
    // Retries up to 50 times, 20 ms apart, about one second in all, for the server to accept
    // connections; if none comes display_ stays null and ready() is false.
    Screen() {
        for (int tries = 0; tries < 50 && !display_; ++tries) {
            display_ = XOpenDisplay(server_.displayName().c_str());
            if (!display_) usleep(20000);
        }
        if (!display_) return;
        // A 900 by 700 window with no border on the server's root window; its id is the parent the
        // editors embed into.
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 900, 700, 0, 0, 0);
        XMapWindow(display_, window_);
        // Flushes the create and map requests, so the window exists on the server before any
        // plug-in is given its id.
        XSync(display_, False);
    }
    // Nothing to close when the connection never opened; the server member is torn down after this
    // body.
    ~Screen() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    // Copying would let two objects close the same display.
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ready() const { return display_ != nullptr; }
    // The X window id as an integer, cast by each test to the form its format expects.
    unsigned long window() const { return window_; }

private:
    // Declared first, so the server starts before the constructor body connects and stops after
    // the destructor closes the display.
    editorhost::XvfbServer server_;
    Display* display_ = nullptr;
    Window window_ = 0;
};

class AllocationFailure : public ::testing::Test {
protected:
    // One temporary folder and one screen for the whole suite, so every test shares a single X
    // server.
    static void SetUpTestSuite() {
        userData_ = std::make_unique<testsupport::TempFolder>(testsupport::TempFolder::UpdateChecks::Off);
        screen_ = std::make_unique<Screen>();
    }
    static void TearDownTestSuite() {
        // Reverse of the order they were made in.
        screen_.reset();
        userData_.reset();
    }

    static inline std::unique_ptr<testsupport::TempFolder> userData_;
    static inline std::unique_ptr<Screen> screen_;
};

}  // namespace

// Counts allocations in the VST3 component, controller and view calls, each failed in turn.
TEST_F(AllocationFailure, Vst3ComponentControllerAndView) {
    ASSERT_TRUE(screen_->ready());
    std::string error;
    auto module = vsthost::Module::load(ORVALLINE_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = vsthost::Plugin::create(*module, error);
    ASSERT_TRUE(plugin) << error;
    vst3::IComponent& component = plugin->component();
    vst3::IAudioProcessor& processor = plugin->processor();
    vst3::IEditController& controller = plugin->controller();

    // Parameter 1 at 0.7 is saved as other, then parameters 1 and 9 move, so the stream the
    // state-setting calls read holds a state different from the current one.
    controller.setParamNormalized(1, 0.7);
    const Bytes other = plugin->saveState();
    controller.setParamNormalized(1, 0.2);
    controller.setParamNormalized(9, 0.4);

    const Instance instance{
        [&] { return plugin->saveState(); },
        [&](const Bytes& bytes) { ASSERT_TRUE(plugin->restoreState(bytes)); },
        [&] {
            SineBlock block;
            // Processing is started and stopped inside each check, so a check leaves the processor
            // as it found it.
            if (!plugin->startProcessing(48000.0, kBlock, false, 2, 2)) return false;
            const bool processed = plugin->process(block.channels, block.channels, kBlock, nullptr) == vst3::kResultOk;
            plugin->stopProcessing();
            return processed && block.audible();
        },
    };

    // Made before memory is to fail, so that only the plug-in allocates during a call.
    vsthost::MemoryStream source(other);
    vsthost::MemoryStream sink(Bytes(4096));
    vst3::String128 text{};
    // Padded with zeros to 128 UTF-16 units, the length of a String128, so the text is terminated
    // inside that buffer.
    std::u16string typed = u"-3.5 dB";
    typed.resize(128, u'\0');
    vst3::ParamValue normalized = 0.0;
    // 96 kHz and 1024 samples differ from the 48 kHz and 256-sample setup the processing check
    // uses, so the call has something to change.
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample64, 1024, 96000.0};
    vst3::SpeakerArrangement mono = vst3::SpeakerArr::kMono;
    editorhost::EditorFrame frame;
    vst3::PClassInfo effectClass{};
    ASSERT_TRUE(module->findEffectClass(effectClass));

    const std::vector<EntryPoint> entries = {
        {"IPluginFactory::createInstance",
         [&] {
             void* object = nullptr;
             // Each instance made is released straight away, so thousands of attempts do not pile
             // up objects.
             if (module->factory().createInstance(effectClass.cid, vst3::IComponent::iid.bytes, &object) ==
                     vst3::kResultOk &&
                 object)
                 static_cast<vst3::IComponent*>(object)->release();
         }},
        {"IComponent::setState",
         [&] {
             // The previous attempt read the stream to some point; rewinding makes each attempt
             // read the same bytes.
             source.seek(0, vst3::kIBSeekSet, nullptr);
             component.setState(&source);
         }},
        {"IComponent::getState",
         [&] {
             sink.seek(0, vst3::kIBSeekSet, nullptr);
             component.getState(&sink);
         }},
        {"IEditController::setComponentState",
         [&] {
             source.seek(0, vst3::kIBSeekSet, nullptr);
             controller.setComponentState(&source);
         }},
        {"IEditController::setParamNormalized", [&] { controller.setParamNormalized(9, 0.25); }},
        {"IEditController::getParamStringByValue", [&] { controller.getParamStringByValue(9, 0.25, text); }},
        {"IEditController::getParamValueByString",
         [&] { controller.getParamValueByString(9, typed.data(), normalized); }},
        {"IAudioProcessor::setBusArrangements", [&] { processor.setBusArrangements(&mono, 1, &mono, 1); }},
        {"IAudioProcessor::setupProcessing, setActive",
         [&] {
             // Activation is tried only when the setup was accepted, and is undone at once, so the
             // processing check finds an inactive component.
             if (processor.setupProcessing(setup) == vst3::kResultOk) {
                 component.setActive(1);
                 component.setActive(0);
             }
         }},
        {"IEditController::createView",
         [&] {
             // Released at once, as with createInstance above.
             if (vst3::IPlugView* view = controller.createView("editor")) view->release();
         }},
    };
    failEachAllocationOfEach(entries, instance);

    // The view's own entry points, on a view made beforehand; each attach is undone by removed().
    vst3::IPlugView* view = controller.createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    vst3::ViewRect size{};
    // 1080 by 762, offered as a size to check and later as the open view's new size.
    vst3::ViewRect larger{0, 0, 1080, 762};
    // An X11 embed window id is passed to the view as a pointer-sized value.
    const auto parent = reinterpret_cast<void*>(screen_->window());
    const std::vector<EntryPoint> viewEntries = {
        {"IPlugView::attached, removed",
         [&] {
             // Paired with removed() so every attempt starts from a detached view.
             view->attached(parent, vst3::kPlatformTypeX11EmbedWindowID);
             view->removed();
         }},
        {"IPlugView::getSize", [&] { view->getSize(&size); }},
        {"IPlugView::checkSizeConstraint", [&] { view->checkSizeConstraint(&larger); }},
    };
    failEachAllocationOfEach(viewEntries, instance);

    // Open, the view's calls reach the editor.
    ASSERT_EQ(view->attached(parent, vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultOk);
    const std::vector<EntryPoint> openViewEntries = {
        {"IPlugView::onSize (open)",
         [&] {
             // A fresh copy each time, since onSize takes a non-const rect.
             vst3::ViewRect rect = larger;
             view->onSize(&rect);
         }},
        {"IPlugView::onWheel (open)", [&] { view->onWheel(1.0f); }},
        {"IEventHandler::onFDIsSet, ITimerHandler::onTimer (open)", [&] { frame.callHandlers(); }},
    };
    failEachAllocationOfEach(openViewEntries, instance);
    // After every failure the open view still reports a positive width.
    view->getSize(&size);
    EXPECT_GT(size.getWidth(), 0);
    // Detach first, then clear the frame, then drop the last reference.
    view->removed();
    view->setFrame(nullptr);
    view->release();
}

// Counts allocations in the CLAP factory, activation, state, parameter and editor calls, each
// failed in turn.
TEST_F(AllocationFailure, ClapPluginStateParametersAndEditor) {
    ASSERT_TRUE(screen_->ready());
    std::string error;
    auto module = claphost::Module::load(ORVALLINE_CLAP_MODULE, error);
    ASSERT_TRUE(module) << error;
    auto plugin = claphost::Plugin::create(*module, error);
    ASSERT_TRUE(plugin) << error;
    const clap::clap_plugin_t& raw = plugin->plugin();
    // Parameter 1 at 12 is saved as other; then parameters 1 and 9 move, so loading other is a
    // real change.
    plugin->flush({{claphost::Event::Kind::Value, 0, 1, 12.0}});
    // Dereferenced without a check, so a failed save here would end the test.
    const Bytes other = *plugin->saveState();
    plugin->flush({{claphost::Event::Kind::Value, 0, 1, 3.0}, {claphost::Event::Kind::Value, 0, 9, -4.0}});

    const Instance instance{
        [&] { return plugin->saveState().value_or(Bytes()); },
        [&](const Bytes& bytes) { ASSERT_TRUE(plugin->loadState(bytes)); },
        [&] {
            SineBlock block;
            // Activated and started inside each check and stopped and deactivated after, so the
            // entries find the plug-in inactive.
            if (!plugin->activate(48000.0, kBlock, 2) || !plugin->startProcessing()) return false;
            const bool processed = plugin->process(block.channels, kBlock) == clap::CLAP_PROCESS_CONTINUE;
            plugin->stopProcessing();
            plugin->deactivate();
            return processed && block.audible();
        },
    };

    const auto* params = plugin->extension<clap::clap_plugin_params_t>(clap::CLAP_EXT_PARAMS);
    const auto* state = plugin->extension<clap::clap_plugin_state_t>(clap::CLAP_EXT_STATE);
    const auto* gui = plugin->extension<clap::clap_plugin_gui_t>(clap::CLAP_EXT_GUI);
    ASSERT_TRUE(params && state && gui);

    // The streams read from and write into memory made beforehand.
    struct Source {
        const Bytes* bytes;
        size_t position;
    } source{&other, 0};
    // Reads up to size bytes from other and moves the position; at the end it returns 0, the
    // stream's end-of-file.
    const clap::clap_istream_t in{&source, [](const clap::clap_istream_t* stream, void* buffer, uint64_t size) {
                                      auto& s = *static_cast<Source*>(stream->ctx);
                                      const size_t count = std::min<size_t>(size, s.bytes->size() - s.position);
                                      std::memcpy(buffer, s.bytes->data() + s.position, count);
                                      s.position += count;
                                      return static_cast<int64_t>(count);
                                  }};
    struct Sink {
        // 4096 zero bytes made beforehand; writes never grow it.
        Bytes bytes = Bytes(4096);
        size_t position = 0;
    } sink;
    const clap::clap_ostream_t out{&sink, [](const clap::clap_ostream_t* stream, const void* buffer, uint64_t size) {
                                       auto& s = *static_cast<Sink*>(stream->ctx);
                                       // A write past the 4096 bytes is cut short and returns the
                                       // shorter count.
                                       const size_t count = std::min<size_t>(size, s.bytes.size() - s.position);
                                       std::memcpy(s.bytes.data() + s.position, buffer, count);
                                       s.position += count;
                                       return static_cast<int64_t>(count);
                                   }};
    char text[256] = {};
    double value = 0.0;
    uint32_t width = 0;
    uint32_t height = 0;
    // A host with no host_data and null for all four callbacks, given only to the instances the
    // factory entry creates.
    const clap::clap_host_t host{
        clap::CLAP_VERSION, nullptr, "allocation failures", "", "", "", nullptr, nullptr, nullptr, nullptr};
    const clap::clap_plugin_factory_t& factory = module->factory();
    // The first descriptor's id; the entry below creates a second instance of that plug-in.
    const char* id = factory.get_plugin_descriptor(&factory, 0)->id;

    const std::vector<EntryPoint> entries = {
        {"factory.create_plugin, init",
         [&] {
             // Creation and init are counted together; the new instance is destroyed in the same
             // call either way.
             if (const clap::clap_plugin_t* created = factory.create_plugin(&factory, &host, id)) {
                 created->init(created);
                 created->destroy(created);
             }
         }},
        {"activate",
         [&] {
             // Activated at 96 kHz with 1 to 1024 frames and deactivated only if activation
             // succeeded, leaving the plug-in inactive as it was.
             if (raw.activate(&raw, 96000.0, 1, 1024)) raw.deactivate(&raw);
         }},
        {"state.load",
         [&] {
             // Rewound so every attempt loads other from its first byte.
             source.position = 0;
             state->load(&raw, &in);
         }},
        {"state.save",
         [&] {
             sink.position = 0;
             state->save(&raw, &out);
         }},
        {"params.value_to_text", [&] { params->value_to_text(&raw, 9, -4.25, text, sizeof text); }},
        {"params.text_to_value", [&] { params->text_to_value(&raw, 9, "-3.5 dB", &value); }},
        {"params.flush", [&] { params->flush(&raw, nullptr, nullptr); }},
        {"gui.create, destroy",
         [&] {
             if (gui->create(&raw, clap::CLAP_WINDOW_API_X11, false)) gui->destroy(&raw);
         }},
    };
    failEachAllocationOfEach(entries, instance);

    // The editor's own calls, on an editor made beforehand; each set_parent is undone by hiding
    // the editor away again in a fresh one.
    ASSERT_TRUE(gui->create(&raw, clap::CLAP_WINDOW_API_X11, false));
    clap::clap_window_t window{};
    window.api = clap::CLAP_WINDOW_API_X11;
    window.x11 = screen_->window();
    const std::vector<EntryPoint> editorEntries = {
        {"gui.create, set_parent, destroy",
         [&] {
             // Swaps the editor for a fresh one, parents it, destroys it and creates another
             // unparented one, so the next entry again finds an editor that has no parent.
             gui->destroy(&raw);
             if (gui->create(&raw, clap::CLAP_WINDOW_API_X11, false)) gui->set_parent(&raw, &window);
             gui->destroy(&raw);
             gui->create(&raw, clap::CLAP_WINDOW_API_X11, false);
         }},
        {"gui.set_scale", [&] { gui->set_scale(&raw, 2.0); }},
        {"gui.get_size", [&] { gui->get_size(&raw, &width, &height); }},
    };
    failEachAllocationOfEach(editorEntries, instance);

    // Parented once with memory free; the open entries below run against that editor.
    ASSERT_TRUE(gui->set_parent(&raw, &window));
    const std::vector<EntryPoint> openEditorEntries = {
        {"gui.set_size (open)", [&] { gui->set_size(&raw, 1080, 762); }},
        {"gui.set_scale (open)", [&] { gui->set_scale(&raw, 1.5); }},
        {"timer_support.on_timer (open)", [&] { plugin->fireTimers(); }},
        {"posix_fd_support.on_fd (open)", [&] { plugin->fireDescriptors(); }},
    };
    failEachAllocationOfEach(openEditorEntries, instance);
    // After the failures the open editor still answers with a positive width.
    EXPECT_TRUE(gui->get_size(&raw, &width, &height));
    EXPECT_GT(width, 0u);
    gui->destroy(&raw);
}

TEST_F(AllocationFailure, Lv2InstanceStateAndUi) {
    ASSERT_TRUE(screen_->ready());
    // Made at 48 kHz with 256-sample blocks, the rate and size each processing check runs.
    auto plugin = lv2test::Instance::create(48000.0, kBlock);
    ASSERT_TRUE(plugin);
    // Saved at default drive before it moves to 12 and then 3; restoring before leaves the
    // instance at a state that differs from other.
    const lv2test::Instance::Property before = plugin->save();
    plugin->control("drive") = 12.0f;
    plugin->run(kBlock);
    const lv2test::Instance::Property other = plugin->save();
    plugin->control("drive") = 3.0f;
    plugin->run(kBlock);
    ASSERT_EQ(plugin->restore(&before), LV2_STATE_SUCCESS);

    const Instance instance{
        [&] { return plugin->save().bytes; },
        [&](const Bytes& bytes) {
            // Starts from before's property and swaps only its bytes, so the other fields of the
            // restored property always match those of the first save.
            lv2test::Instance::Property property = before;
            property.bytes = bytes;
            ASSERT_EQ(plugin->restore(&property), LV2_STATE_SUCCESS);
        },
        [&] {
            // Both inputs get the sine each time, since run writes new output over the previous
            // one.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    plugin->audioIn(c)[static_cast<size_t>(i)] = static_cast<float>(sine(i));
            plugin->run(kBlock);
            return finiteAndAudible(plugin->audioOut(0)) && finiteAndAudible(plugin->audioOut(1));
        },
    };

    const lv2test::World& world = lv2test::World::get();
    // Only the URID map feature, ended by a null entry.
    const LV2_Feature* features[] = {lv2test::World::get().map().feature(), nullptr};
    const LV2_State_Interface* state = plugin->state();
    LV2_Handle handle = lilv_instance_get_handle(plugin->lilv());
    lv2test::Instance::Property saved;
    // Reserved here so that assigning up to 4096 bytes in the store callback never allocates
    // during a counted call.
    saved.bytes.reserve(4096);
    const std::vector<EntryPoint> entries = {
        {"instantiate",
         [&] {
             if (LilvInstance* made = lilv_plugin_instantiate(world.plugin(), 48000.0, features))
                 lilv_instance_free(made);
         }},
        {"state.restore", [&] { plugin->restore(&other); }},
        {"state.save",
         [&] {
             // Stores at most 4096 bytes of each value into saved and reports success for every
             // key.
             state->save(
                 handle,
                 [](LV2_State_Handle target, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
                     auto& property = *static_cast<lv2test::Instance::Property*>(target);
                     property.bytes.assign(static_cast<const uint8_t*>(value),
                                           static_cast<const uint8_t*>(value) + std::min<size_t>(size, 4096));
                     return LV2_STATE_SUCCESS;
                 },
                 &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
         }},
        {"activate, deactivate",
         [&] {
             // Deactivate before activate, so the instance ends active, as the processing check
             // needs.
             lilv_instance_deactivate(plugin->lilv());
             lilv_instance_activate(plugin->lilv());
         }},
    };
    failEachAllocationOfEach(entries, instance);

    // The UI, in the parent window the host gives it; its host calls are no-ops made beforehand.
    void* uiModule = dlopen(ORVALLINE_LV2_BUNDLE "/OrvallineUI.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(uiModule, nullptr) << dlerror();
    using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
    // Descriptor 0 of the library.
    const LV2UI_Descriptor* ui = reinterpret_cast<DescriptorFunction>(dlsym(uiModule, "lv2ui_descriptor"))(0);
    ASSERT_NE(ui, nullptr);
    // The parent feature carries the test window's id, so the UI embeds there.
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(screen_->window())};
    const LV2_Feature* uiFeatures[] = {&parentFeature, lv2test::World::get().map().feature(), nullptr};
    // Writes from the UI are dropped.
    const LV2UI_Write_Function write = [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
    LV2UI_Widget widget = nullptr;
    // Every UI this makes gets the same plug-in URI, bundle path, write function and features;
    // widget is written by each call.
    const auto openUi = [&] {
        return ui->instantiate(ui, lv2test::kPluginUri, ORVALLINE_LV2_BUNDLE, write, nullptr, &widget, uiFeatures);
    };
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    const auto* resize = static_cast<const LV2UI_Resize*>(ui->extension_data(LV2_UI__resize));
    ASSERT_TRUE(idle && resize);
    const float driveValue = 9.0f;
    const std::vector<EntryPoint> uiEntries = {
        {"ui.instantiate, cleanup",
         [&] {
             // Cleaned up at once, so attempts do not pile up UIs.
             if (LV2UI_Handle made = openUi()) ui->cleanup(made);
         }},
    };
    failEachAllocationOfEach(uiEntries, instance);

    // Left open for the entries below and cleaned up at the end.
    LV2UI_Handle open = openUi();
    ASSERT_NE(open, nullptr);
    const uint32_t drivePort = lv2test::Instance::portIndexOf("drive");
    const std::vector<EntryPoint> openUiEntries = {
        {"ui.port_event (open)", [&] { ui->port_event(open, drivePort, sizeof driveValue, 0, &driveValue); }},
        {"ui.idle (open)", [&] { idle->idle(open); }},
        {"ui.resize (open)", [&] { resize->ui_resize(open, 1080, 762); }},
    };
    failEachAllocationOfEach(openUiEntries, instance);
    // A nonzero return from idle would mean the UI closed.
    EXPECT_EQ(idle->idle(open), 0) << "the UI runs on";
    // Cleanup comes before dlclose, while the UI's code is still loaded.
    ui->cleanup(open);
    dlclose(uiModule);
}
