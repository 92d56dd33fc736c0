#pragma once

// The editor window's size rules, in physical pixels. The editor keeps the 720 x 508 aspect
// ratio; its largest size grows with the screen scale, its smallest does not.
namespace editor::sizing {

inline constexpr int kBaseWidth = 720;
inline constexpr int kBaseHeight = 508;
inline constexpr int kMinWidth = 540;
inline constexpr int kMinHeight = 381;
inline constexpr int kMaxWidth = 1440;
inline constexpr int kMaxHeight = 1016;
inline constexpr float kAspectRatio = 720.0f / 508.0f;  // 1.4173229 as a 32-bit float

// Nearest integer, halves away from zero; saturates at the ends of int, NaN gives 0.
int roundHalfAway(double value);

// Adjusts a proposal in place; true when it was in range and needed no change.
bool constrain(int& width, int& height, float screenScale);

// The draw scale that fits the base size into width x height at a screen scale; 1 when that
// would not be positive.
float drawScaleFor(int width, int height, float screenScale);

}  // namespace editor::sizing
