// Linked into every test program that draws: the product's fonts and logo are handed to the
// graphics layer before any test runs, as the plug-in does before it opens an editor.
#include "resources/Resources.h"

namespace {

const bool resourcesInUse = [] {
    resources::useInGraphics();
    return true;
}();

}  // namespace
