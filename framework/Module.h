#pragma once

#include <filesystem>

namespace framework {

// The module's use count, kept by the Linux entry points ModuleEntry and ModuleExit.
// enterModule returns true; exitModule returns whether the count, lowered by one, is 0 or more.
bool enterModule(void* sharedLibraryHandle);
bool exitModule();
int moduleUseCount();

// The bundle's Contents/Resources folder, found from the location of this module's code.
std::filesystem::path bundleResourcesFolder();

} // namespace framework
