// The Windows module as the loader sees it: entered and left as hosts do, and never unmapped.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

namespace {

const std::filesystem::path kModule =
    std::filesystem::path(ORVALLINE_BUNDLE) / "Contents" / "x86_64-win" / "Orvalline.vst3";

template <class Function>
Function entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// An update worker may still be inside a call that cannot be interrupted when the host unloads
// the module, and returns into the module's code: the module stays mapped once loaded.
TEST(WindowsModuleTest, StaysLoadedAfterTheHostFreesIt) {
    const testsupport::TempFolder userData(testsupport::TempFolder::UpdateChecks::Off);
    HMODULE module = LoadLibraryW(kModule.c_str());
    ASSERT_NE(module, nullptr) << "LoadLibraryW failed with " << GetLastError();

    auto initDll = entryPoint<bool (*)()>(module, "InitDll");
    auto exitDll = entryPoint<bool (*)()>(module, "ExitDll");
    ASSERT_NE(initDll, nullptr);
    ASSERT_NE(exitDll, nullptr);
    ASSERT_NE(entryPoint<void* (*)()>(module, "GetPluginFactory"), nullptr);
    // Hosts may enter more than once; each entry is left once.
    EXPECT_TRUE(initDll());
    EXPECT_TRUE(initDll());
    EXPECT_TRUE(exitDll());
    EXPECT_TRUE(exitDll());

    EXPECT_TRUE(FreeLibrary(module));
    HMODULE stillLoaded = nullptr;
    EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, kModule.c_str(), &stillLoaded));
    EXPECT_EQ(stillLoaded, module);
}

}  // namespace
