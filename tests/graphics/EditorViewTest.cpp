// The editor view against a platform window and a host made of plain objects: what any platform's
// window and any format's adapter can rely on, without X11.
#include "TestDelegate.h"

#include "framework/graphics/EditorView.h"
#include "tests/support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <stdexcept>

using namespace framework;
using Log = std::vector<std::string>;

namespace {

// A window that shows nothing and records what the view asks of it.
class RecordingWindow final : public PlatformWindow {
public:
    explicit RecordingWindow(Log& log, float screenScale = 1.f, bool connects = true)
        : log_(log), screenScale_(screenScale), connects_(connects) {}
    ~RecordingWindow() override { log_.push_back("destroyed"); }

    bool Connect() override {
        log_.push_back("connect");
        return connects_;
    }
    float ScreenScale() const override { return screenScale_; }
    bool Open(void*, IGraphics& graphics) override {
        width_ = graphics.WindowWidth();
        height_ = graphics.WindowHeight();
        log_.push_back("open " + size());
        return true;
    }
    void Close() override { log_.push_back("close"); }
    uintptr_t NativeHandle() const override { return 42; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetSize(int width, int height) override {
        width_ = width;
        height_ = height;
        log_.push_back("size " + size());
    }
    void UpdateMargins() override { log_.push_back("margins"); }
    void SetResizeHandler(std::function<void(int, int)> handler, bool followParent) override {
        resizedByOthers = std::move(handler);
        followsParent = followParent;
    }
    void Paint() override { log_.push_back("paint"); }
    void ShowCursor(ECursor) override { log_.push_back("cursor"); }
    void SetKeyboardFocus(bool focus) override { log_.push_back(focus ? "focus" : "unfocus"); }
    Point LastPointer() const override { return {550.f, 350.f}; }

    std::function<void(int, int)> resizedByOthers;
    bool followsParent = false;

private:
    std::string size() const { return std::to_string(width_) + "x" + std::to_string(height_); }

    Log& log_;
    float screenScale_;
    bool connects_;
    int width_ = 0;
    int height_ = 0;
};

// Timers the test fires by hand.
class ManualLoop final : public EventLoop {
public:
    Registration WatchDescriptor(int, std::function<void()>) override { return 0; }
    Registration StartTimer(unsigned milliseconds, std::function<void()> action) override {
        timers[next_] = {milliseconds, std::move(action)};
        return next_++;
    }
    void Stop(Registration registration) override { timers.erase(registration); }

    std::map<Registration, std::pair<unsigned, std::function<void()>>> timers;

private:
    Registration next_ = 1;
};

// A host that records resize requests and, when it agrees, answers with the size as hosts do.
class Host final : public ViewHost {
public:
    bool RequestHostResize(int width, int height) override {
        requests.push_back({width, height});
        if (agrees && view) view->SetHostSize(width, height);
        return agrees;
    }
    EditorView* view = nullptr;
    bool agrees = true;
    std::vector<std::pair<int, int>> requests;
};

class WheelRecorder : public IControl {
public:
    using IControl::IControl;
    void Draw(Canvas&) override {}
    void OnMouseWheel(float x, float y, const IMouseMod&, float d) override { wheel.push_back({x, y, d}); }
    std::vector<std::array<float, 3>> wheel;
};

// A control bound to the first parameter that a press sets, and that records a field's answer.
class PressedControl : public IControl {
public:
    PressedControl(const IRECT& bounds, Log& answers) : IControl(bounds, 0), answers_(answers) {}
    void Draw(Canvas&) override {}
    void OnMouseDown(float, float, const IMouseMod&) override {
        SetValue(0.75);
        SetDirty(true);
    }
    void OnTextEntryCompletion(const std::optional<std::string>& text) override {
        answers_.push_back(text.value_or("cancelled"));
    }

private:
    Log& answers_;
};

struct Fixture {
    Fixture() { host.view = &view; }

    bool open(float screenScale = 1.f, bool connects = true) {
        return view.Open(&parent, std::make_unique<RecordingWindow>(log, screenScale, connects), loop);
    }

    int parent = 0;
    Log log;
    testing_support::TestDelegate delegate;
    int idleTicks = 0;
    ManualLoop loop;
    Host host;
    EditorView view{delegate, [this] { ++idleTicks; }, host};
};

TEST(EditorView, OpensTicksAndClosesLeavingNothingBehind) {
    Fixture f;
    EXPECT_EQ(f.view.ReportSize().width, 720);
    ASSERT_TRUE(f.open());
    EXPECT_EQ(f.delegate.ui, f.view.GetGraphics());
    EXPECT_EQ(f.view.NativeWindow(), 42u);
    // The idle tick runs once at opening, then from its 20 ms timer.
    EXPECT_EQ(f.idleTicks, 1);
    ASSERT_EQ(f.loop.timers.size(), 1u);
    EXPECT_EQ(f.loop.timers.begin()->second.first, kIdleTickMs);
    f.loop.timers.begin()->second.second();
    EXPECT_EQ(f.idleTicks, 2);
    EXPECT_EQ(f.log, (Log{"connect", "open 720x508", "paint"}));
    EXPECT_TRUE(f.host.requests.empty());

    f.view.Close();
    EXPECT_EQ(f.delegate.ui, nullptr);
    EXPECT_TRUE(f.loop.timers.empty());
    EXPECT_EQ(f.log, (Log{"connect", "open 720x508", "paint", "close", "destroyed"}));
    EXPECT_FALSE(f.view.IsOpen());
    EXPECT_EQ(f.view.NativeWindow(), 0u);
}

TEST(EditorView, AWindowThatCannotConnectOrAThrowingLayoutLeavesNothingBehind) {
    Fixture f;
    EXPECT_FALSE(f.open(1.f, false));
    EXPECT_EQ(f.delegate.graphicsCreated, 0);
    EXPECT_EQ(f.log, (Log{"connect", "close", "destroyed"}));

    f.log.clear();
    f.delegate.layout = [](IGraphics&) { throw std::runtime_error("layout"); };
    EXPECT_THROW(f.open(), std::runtime_error);
    EXPECT_EQ(f.delegate.ui, nullptr);
    EXPECT_TRUE(f.loop.timers.empty());
    EXPECT_EQ(f.log, (Log{"connect", "close", "destroyed"}));

    f.delegate.layout = nullptr;
    EXPECT_TRUE(f.open());
}

TEST(EditorView, TheScreensScaleSizesTheWindowAndTheHostIsTold) {
    Fixture f;
    f.view.ReportSize();
    ASSERT_TRUE(f.open(1.5f));
    EXPECT_EQ(f.log.at(1), "open 1080x762");
    EXPECT_EQ(f.host.requests, (std::vector<std::pair<int, int>>{{1080, 762}}));
    EXPECT_EQ(f.view.ReportSize().width, 1080);

    // A content scale from the host replaces the screen's.
    f.view.SetContentScale(1.f);
    EXPECT_EQ(f.host.requests.back(), (std::pair<int, int>{720, 508}));
    EXPECT_EQ(f.log.back(), "margins");
    EXPECT_FLOAT_EQ(f.view.GetGraphics()->GetScreenScale(), 1.f);
}

TEST(EditorView, TheEditorsResizeGoesThroughTheHostOrStraightToTheWindow) {
    Fixture f;
    ASSERT_TRUE(f.open());
    f.log.clear();
    f.view.GetGraphics()->Resize(720, 508, 1.5f);
    EXPECT_EQ(f.host.requests, (std::vector<std::pair<int, int>>{{1080, 762}}));
    EXPECT_EQ(f.log, (Log{"size 1080x762", "margins"}));
    EXPECT_EQ(f.delegate.hostResizes.back(), (std::pair<int, int>{1080, 762}));

    f.log.clear();
    f.host.agrees = false;
    f.view.GetGraphics()->Resize(720, 508, 2.f);
    EXPECT_EQ(f.log, (Log{"size 1440x1016"}));
    // The same size again asks nobody.
    f.view.GetGraphics()->Resize(720, 508, 2.f);
    EXPECT_EQ(f.host.requests.size(), 2u);

    int width = 3000;
    int height = 100;
    f.view.ConstrainSize(width, height);
    EXPECT_EQ(width, 1440);
    EXPECT_EQ(height, 381);
}

TEST(EditorView, HostInputReachesTheEditorAndTheEditorReachesTheWindow) {
    Fixture f;
    WheelRecorder* recorder = nullptr;
    f.delegate.layout = [&](IGraphics& g) {
        recorder = g.Attach(std::make_unique<WheelRecorder>(IRECT{0, 0, 720, 508}));
    };
    EXPECT_FALSE(f.view.OnHostKey({}));
    ASSERT_TRUE(f.open());
    f.view.OnHostWheel(1.f);
    EXPECT_EQ(recorder->wheel, (std::vector<std::array<float, 3>>{{550.f, 350.f, 1.f}}));
    EXPECT_FALSE(f.view.OnHostKey({}));  // no text field open

    f.log.clear();
    f.view.GetGraphics()->SetMouseCursor(ECursor::Hand);
    f.view.GetGraphics()->CreateTextEntry(*recorder, IText{}, {10, 10, 100, 30}, "", 8);
    IKeyPress key;
    key.key = IKeyPress::Key::Escape;
    EXPECT_TRUE(f.view.OnHostKey(key));
    EXPECT_EQ(f.log, (Log{"cursor", "focus", "unfocus"}));
}

// A host may close the editor while a button is held and a text field is open. The gesture is
// ended and the field answered as Escape would, and closing never fails for want of memory: with
// each allocation of the close failing in turn, the editor still closes, leaving nothing behind.
TEST(EditorView, ClosingMidGestureWithAFieldOpenSettlesThemAndNeedsNoMemory) {
    Fixture f;
    PressedControl* control = nullptr;
    Log answers;
    f.delegate.layout = [&](IGraphics& g) {
        control = g.Attach(std::make_unique<PressedControl>(IRECT{0, 0, 100, 100}, answers));
    };
    const IMouseMod left{true, false, false, false, false};
    for (int nth = 1;; ++nth) {
        ASSERT_TRUE(f.open());
        f.view.GetGraphics()->OnMouseDown(50.f, 50.f, left);
        f.view.GetGraphics()->CreateTextEntry(*control, IText{}, {10, 10, 100, 30}, "typed", 8);
        f.delegate.log.clear();
        f.log.clear();
        answers.clear();
        bool failed = false;
        {
            testsupport::AllocationFailure failure(nth);
            f.view.Close();
            failed = failure.happened();
        }
        EXPECT_FALSE(f.view.IsOpen()) << "allocation " << nth;
        EXPECT_EQ(f.delegate.ui, nullptr) << "allocation " << nth;
        EXPECT_TRUE(f.loop.timers.empty()) << "allocation " << nth;
        EXPECT_EQ(f.log.back(), "destroyed") << "allocation " << nth;
        if (!failed) {
            // The run where nothing failed: the host saw the gesture end, the field was cancelled.
            EXPECT_EQ(f.delegate.log, (Log{"end 0"}));
            EXPECT_EQ(answers, (Log{"cancelled"}));
            break;
        }
    }
}

}  // namespace
