#include "TestDelegate.h"

#include "framework/graphics/IGraphics.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace framework;
using Log = std::vector<std::string>;

namespace {

// A slider-like control: a press sets 0.25, each drag adds 0.1, and it records what it received.
class ProbeControl : public IControl {
public:
    ProbeControl(const IRECT& bounds, int param = kNoParameter, IColor color = {255, 0, 0, 255})
        : IControl(bounds, param), color_(color) {}
    void Draw(Canvas& g) override {
        ++draws;
        g.FillRect(color_, GetRECT());
    }
    void OnMouseDown(float, float, const IMouseMod&) override {
        events.push_back("down");
        SetValue(0.25);
        SetDirty(true);
    }
    void OnMouseDrag(float, float, float, float dY, const IMouseMod&) override {
        events.push_back("drag " + std::to_string(static_cast<int>(dY)));
        SetValue(GetValue() + 0.1);
        SetDirty(true);
    }
    void OnMouseUp(float, float, const IMouseMod&) override { events.push_back("up"); }
    void OnMouseOver(float x, float y, const IMouseMod& mod) override {
        events.push_back("over");
        IControl::OnMouseOver(x, y, mod);
    }
    void OnMouseOut() override {
        events.push_back("out");
        IControl::OnMouseOut();
    }
    void OnMouseWheel(float, float, const IMouseMod&, float d) override {
        SetValue(GetValue() + 0.01 * static_cast<double>(d));
        SetDirty(true);
    }
    void OnMsgFromDelegate(int msgTag, int dataSize, const void*) override {
        events.push_back("msg " + std::to_string(msgTag) + " " + std::to_string(dataSize));
    }

    Log events;
    int draws = 0;

private:
    IColor color_;
};

struct Editor {
    Editor() : graphics(delegate, 720, 508, 60, 1.f) { delegate.SetUI(&graphics); }
    ~Editor() { delegate.SetUI(nullptr); }

    template <class T>
    T* attach(std::unique_ptr<T> control, int tag = kNoTag, const std::string& group = "") {
        return graphics.Attach(std::move(control), tag, group);
    }

    testing_support::TestDelegate delegate;
    IGraphics graphics;
};

const IMouseMod kLeft{true, false, false, false, false};

TEST(Controls, TagsGroupsAndRemoval) {
    Editor editor;
    auto* title = editor.attach(std::make_unique<ITextControl>(IRECT{0, 0, 100, 20}, "T", IText{}), 0);
    auto* shadeA = editor.attach(std::make_unique<IPanelControl>(IRECT{0, 0, 10, 10}, IColor{}), kNoTag, "kr40-shade");
    auto* shadeB = editor.attach(std::make_unique<IPanelControl>(IRECT{0, 0, 10, 10}, IColor{}), kNoTag, "kr40-shade");
    editor.attach(std::make_unique<IPanelControl>(IRECT{0, 0, 10, 10}, IColor{}), kNoTag, "kr2b-shade");
    EXPECT_EQ(editor.graphics.GetControlWithTag(0), title);
    EXPECT_EQ(editor.graphics.GetControlWithTag(5), nullptr);
    EXPECT_EQ(editor.graphics.GetControlWithTag(kNoTag), nullptr);
    std::vector<IControl*> visited;
    editor.graphics.ForControlInGroup("kr40-shade", [&](IControl& c) { visited.push_back(&c); });
    EXPECT_EQ(visited, (std::vector<IControl*>{shadeA, shadeB}));
    editor.graphics.RemoveAllControls();
    EXPECT_EQ(editor.graphics.NControls(), 0);
    EXPECT_EQ(editor.graphics.GetControlWithTag(0), nullptr);
}

TEST(Controls, BoundControlsStartWithAndFollowTheirParameter) {
    Editor editor;
    editor.delegate.params[0]->set(12.0);
    auto* a = editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 10, 10}, 0));
    auto* b = editor.attach(std::make_unique<ProbeControl>(IRECT{20, 0, 30, 10}, 0));
    auto* other = editor.attach(std::make_unique<ProbeControl>(IRECT{40, 0, 50, 10}, 1));
    EXPECT_DOUBLE_EQ(a->GetValue(), 0.75);
    editor.graphics.SendParameterValueFromDelegate(0, 0.5);
    EXPECT_DOUBLE_EQ(a->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(b->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(other->GetValue(), 0.0);
    editor.delegate.params[1]->set(2.0);
    editor.graphics.UpdateControlsFromParameters();
    EXPECT_DOUBLE_EQ(other->GetValue(), 1.0);
    EXPECT_TRUE(editor.delegate.log.empty());
}

TEST(Controls, AMouseGestureIsOneHostEdit) {
    Editor editor;
    auto* knob = editor.attach(std::make_unique<ProbeControl>(IRECT{100, 100, 200, 200}, 0));
    editor.graphics.OnMouseDown(150, 150, kLeft);
    editor.graphics.OnMouseMove(150, 140, kLeft);
    editor.graphics.OnMouseMove(150, 130, kLeft);
    editor.graphics.OnMouseUp(150, 130, kLeft);
    EXPECT_EQ(knob->events, (Log{"down", "drag -10", "drag -10", "up"}));
    EXPECT_EQ(editor.delegate.log, (Log{"begin 0", "value 0", "value 0", "value 0", "end 0"}));
    EXPECT_NEAR(editor.delegate.params[0]->normalizedValue(), 0.45, 1e-9);

    // Outside a gesture each edit is complete on its own.
    editor.delegate.log.clear();
    editor.graphics.OnMouseWheel(150, 150, {}, 1.f);
    EXPECT_EQ(editor.delegate.log, (Log{"begin 0", "value 0", "end 0"}));

    // Explicit gestures nest.
    editor.delegate.log.clear();
    knob->BeginInformHostOfParamChange();
    knob->BeginInformHostOfParamChange();
    knob->SetDirty(true);
    knob->EndInformHostOfParamChange();
    knob->EndInformHostOfParamChange();
    knob->EndInformHostOfParamChange();
    EXPECT_EQ(editor.delegate.log, (Log{"begin 0", "value 0", "end 0"}));
}

TEST(Controls, DoubleClickSetsTheDefaultAndRedrawOnlyDoesNotInform) {
    Editor editor;
    editor.delegate.params[0]->set(10.0);
    class Plain : public IControl {
    public:
        using IControl::IControl;
        void Draw(Canvas&) override {}
    };
    auto* control = editor.attach(std::make_unique<Plain>(IRECT{0, 0, 50, 50}, 0));
    control->SetDirty(false);
    EXPECT_TRUE(editor.delegate.log.empty());
    editor.graphics.OnMouseDown(10, 10, kLeft);
    editor.graphics.OnMouseUp(10, 10, kLeft);
    EXPECT_TRUE(editor.delegate.log.empty());  // a press that changes nothing is no edit
    editor.graphics.OnMouseDblClick(10, 10, kLeft);
    editor.graphics.OnMouseUp(10, 10, kLeft);
    EXPECT_EQ(editor.delegate.log, (Log{"begin 0", "value 0", "end 0"}));
    EXPECT_DOUBLE_EQ(editor.delegate.params[0]->value(), 0.0);
}

// The first press acted; a second one would skip a confirmation or close what it opened.
TEST(Controls, AQuickSecondClickOnAButtonWithoutParameterIsSwallowed) {
    Editor editor;
    auto* button = editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 50, 50}));
    editor.graphics.OnMouseDown(10, 10, kLeft);
    editor.graphics.OnMouseUp(10, 10, kLeft);
    editor.graphics.OnMouseDblClick(10, 10, kLeft);
    editor.graphics.OnMouseUp(10, 10, kLeft);
    EXPECT_EQ(std::count(button->events.begin(), button->events.end(), "down"), 1);
}

TEST(Controls, RemovingAControlMidGestureEndsTheHostGesture) {
    Editor editor;
    editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 50, 50}, 0));
    editor.graphics.OnMouseDown(10, 10, kLeft);
    editor.graphics.RemoveAllControls();
    editor.graphics.OnMouseMove(10, 20, kLeft);
    editor.graphics.OnMouseUp(10, 20, kLeft);
    EXPECT_EQ(editor.delegate.log, (Log{"begin 0", "value 0", "end 0"}));
}

TEST(Controls, HitTestingSkipsHiddenAndMouseTransparentControls) {
    Editor editor;
    auto* below = editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 100, 100}));
    auto* shade = editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 100, 100}));
    auto* top = editor.attach(std::make_unique<ProbeControl>(IRECT{50, 50, 100, 100}));
    shade->SetIgnoreMouse(true);
    top->Hide(true);
    editor.graphics.OnMouseDown(60, 60, kLeft);
    editor.graphics.OnMouseUp(60, 60, kLeft);
    EXPECT_EQ(below->events, (Log{"down", "up"}));
    EXPECT_TRUE(shade->events.empty());
    EXPECT_TRUE(top->events.empty());
    top->Hide(false);
    editor.graphics.OnMouseDown(60, 60, kLeft);
    EXPECT_EQ(top->events.front(), "down");
}

TEST(Controls, MouseOverIsTrackedOnlyWhenEnabled) {
    Editor editor;
    auto* left = editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 50, 50}));
    auto* right = editor.attach(std::make_unique<ProbeControl>(IRECT{50, 0, 100, 50}));
    editor.graphics.OnMouseMove(10, 10, {});
    EXPECT_TRUE(left->events.empty());
    editor.graphics.EnableMouseOver(true);
    editor.graphics.OnMouseMove(10, 10, {});
    editor.graphics.OnMouseMove(20, 10, {});
    editor.graphics.OnMouseMove(60, 10, {});
    editor.graphics.OnMouseLeave();
    EXPECT_EQ(left->events, (Log{"over", "over", "out"}));
    EXPECT_EQ(right->events, (Log{"over", "out"}));
    EXPECT_FALSE(right->GetMouseIsOver());
}

TEST(Controls, OnlyDirtyAreasAreRedrawn) {
    Editor editor;
    auto* a = editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 50, 50}));
    auto* b = editor.attach(std::make_unique<ProbeControl>(IRECT{100, 100, 150, 150}));
    IRECT area;
    ASSERT_TRUE(editor.graphics.IsDirty(area));
    editor.graphics.RenderOffscreen();
    EXPECT_FALSE(editor.graphics.IsDirty(area));
    b->SetDirty(false);
    ASSERT_TRUE(editor.graphics.IsDirty(area));
    EXPECT_EQ(area, (IRECT{100, 100, 150, 150}));
    PixelBuffer window;
    window.Resize(720, 508);
    const int drawsOfA = a->draws;
    editor.graphics.DrawAreas(window, {editor.graphics.PixelBox(area)});
    EXPECT_EQ(a->draws, drawsOfA);
    EXPECT_EQ(b->draws, 2);
    // Hiding redraws what was below.
    a->Hide(true);
    ASSERT_TRUE(editor.graphics.IsDirty(area));
    EXPECT_EQ(area, (IRECT{0, 0, 50, 50}));
    EXPECT_EQ(editor.graphics.RenderOffscreen().PixelAt(10, 10), (IColor{255, 0, 0, 0}));
}

TEST(Controls, MessagesGoToTheTaggedEnabledControl) {
    Editor editor;
    auto* meter = editor.attach(std::make_unique<ProbeControl>(IRECT{0, 0, 10, 10}), 2);
    const int payload[5] = {2, 1, 0, 0, 0};
    editor.graphics.SendControlMsgFromDelegate(2, 0, sizeof payload, payload);
    editor.graphics.SendControlMsgFromDelegate(3, 0, sizeof payload, payload);
    meter->SetDisabled(true);
    editor.graphics.SendControlMsgFromDelegate(2, 0, sizeof payload, payload);
    EXPECT_EQ(meter->events, (Log{"msg 0 20"}));
}

TEST(Controls, ResizeScalesWithoutRelayoutAndAsksThePlatform) {
    struct Platform : IGraphicsPlatform {
        void RequestResize(int w, int h) override { requests.push_back({w, h}); }
        void ShowCursor(ECursor c) override { cursors.push_back(c); }
        void SetKeyboardFocus(bool) override {}
        std::vector<std::pair<int, int>> requests;
        std::vector<ECursor> cursors;
    } platform;
    Editor editor;
    editor.graphics.SetPlatform(&platform);
    editor.graphics.Resize(720, 508, 1.5f);
    editor.graphics.Resize(720, 508, 2.f, false);
    EXPECT_EQ(platform.requests, (std::vector<std::pair<int, int>>{{1080, 762}}));
    EXPECT_EQ(editor.graphics.WindowWidth(), 1440);
    EXPECT_EQ(editor.graphics.SetMouseCursor(ECursor::SizeNWSE), ECursor::Arrow);
    EXPECT_EQ(editor.graphics.SetMouseCursor(ECursor::Arrow), ECursor::SizeNWSE);
    EXPECT_EQ(platform.cursors, (std::vector<ECursor>{ECursor::SizeNWSE, ECursor::Arrow}));
    editor.graphics.SetPlatform(nullptr);
}

}  // namespace
