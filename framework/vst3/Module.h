#pragma once

namespace framework {

// The module's use count, kept by the Linux entry points ModuleEntry and ModuleExit (hosts may
// call them more than once). enterModule returns true; exitModule returns whether the count,
// lowered by one, is 0 or more.
bool enterModule();
bool exitModule();

}  // namespace framework
