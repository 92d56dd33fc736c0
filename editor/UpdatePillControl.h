#pragma once

// The header's notice of an available update: a small pill reading "<version> AVAILABLE",
// right-aligned in the control's area, that opens the update's page in the browser. Without an
// update (or with checks switched off) it draws nothing and lets the mouse through.

#include "framework/graphics/IControl.h"

#include <cstdint>
#include <functional>
#include <string>

namespace framework {
class IGraphics;
}

namespace updates {
class UpdateCheck;
}

namespace editor {

struct UpdatePillStyle {
    framework::IColor fill{255, 252, 120, 92};
    framework::IColor hover{255, 253, 146, 124};
    framework::IColor text{255, 10, 10, 10};
    framework::IText textStyle;  // becomes the control's own text style
};

class UpdatePillControl : public framework::IControl {
public:
    // pillMoved, when given, is called with the pill's rectangle whenever it changes (an empty
    // rectangle when the pill goes away). The service must outlive the control.
    UpdatePillControl(const framework::IRECT& bounds, UpdatePillStyle style, const updates::UpdateCheck& service,
                      std::function<void(const framework::IRECT&)> pillMoved = {});

    // [UI thread] for everything below.
    void OnMouseDown(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const framework::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnResize() override;
    void Draw(framework::Canvas& g) override;
    void SetTextStyle(const framework::IText& text) override;
    bool IsHit(float x, float y) const override;
    // Polls the service's change counter, so an update found by the worker shows within a frame.
    bool IsDirty() override;

    // Recomputes the label, the page address and the pill's rectangle from the service.
    void refreshPill();

    const framework::IRECT& pillRect() const { return pill_; }
    const std::string& label() const { return label_; }
    const std::string& pageAddress() const { return pageAddress_; }

private:
    UpdatePillStyle style_;
    const updates::UpdateCheck& service_;
    std::function<void(const framework::IRECT&)> pillMoved_;

    int32_t seenCounter_ = -1;
    framework::IRECT pill_;  // empty: no pill
    std::string label_;
    std::string pageAddress_;
    bool hovered_ = false;
};

// [UI thread] The editor's pill-moved reaction: the title (the control with titleTag, normally
// spanning fullTitle) ends 10 units left of the pill, or at its full width when there is no pill,
// so the title never runs under the pill.
void fitTitleBesidePill(framework::IGraphics& ui, int titleTag, const framework::IRECT& fullTitle,
                        const framework::IRECT& pill);

}  // namespace editor
