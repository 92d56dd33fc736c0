#pragma once

#include <span>
#include <string_view>

namespace resources {

// The bytes of a resource built into the module, by its file name ("Roboto-Regular.ttf",
// "RobotoCondensed-Bold.ttf", "orvalline-lockup.svg"); empty when there is no such resource.
// [any thread]
std::span<const unsigned char> findResource(std::string_view name);

// Hands these resources to the graphics layer, with the regular face as the fallback font.
// [any thread]
void useInGraphics();

}  // namespace resources
