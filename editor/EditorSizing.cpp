#include "editor/EditorSizing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editor::sizing {

int roundHalfAway(double value) {
    // Sizes come from states and hosts: out-of-range results saturate rather than overflow.
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::clamp(std::round(value), static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

bool constrain(int& width, int& height, float screenScale) {
    int maxWidth = kMaxWidth;
    int maxHeight = kMaxHeight;
    if (screenScale > 1.0f) {
        maxWidth = roundHalfAway(static_cast<double>(kMaxWidth * screenScale));
        maxHeight = roundHalfAway(static_cast<double>(kMaxHeight * screenScale));
    }
    const bool inRange = width >= kMinWidth && width <= maxWidth && height >= kMinHeight && height <= maxHeight;
    const int proposedWidth = width;
    const int proposedHeight = height;

    width = std::clamp(width, kMinWidth, maxWidth);
    height = std::clamp(height, kMinHeight, maxHeight);
    if (static_cast<float>(width) / static_cast<float>(height) > kAspectRatio)
        width = roundHalfAway(static_cast<double>(static_cast<float>(height) * kAspectRatio));
    else
        height = roundHalfAway(static_cast<double>(static_cast<float>(width) / kAspectRatio));

    return inRange && width == proposedWidth && height == proposedHeight;
}

float drawScaleFor(int width, int height, float screenScale) {
    const float scale = std::min(static_cast<float>(height) / (screenScale * kBaseHeight),
                                 static_cast<float>(width) / (screenScale * kBaseWidth));
    return scale > 0.0f ? scale : 1.0f;
}

}  // namespace editor::sizing
