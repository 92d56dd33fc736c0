#pragma once

namespace framework {

// The module's use count, kept by its entry points (Linux: ModuleEntry and ModuleExit; Windows:
// InitDll and ExitDll; hosts may call them more than once). enterModule returns true; exitModule
// returns whether the count, lowered by one, is 0 or more.
bool enterModule();
bool exitModule();

}  // namespace framework
