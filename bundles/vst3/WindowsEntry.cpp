// The Windows module's entry and exit.
#include "framework/vst3/Module.h"

#include <windows.h>

// An update worker stopped inside a call that cannot be interrupted is left to return on its own,
// into our code, and Cairo keeps fonts and callbacks of ours in process-wide caches: once loaded,
// the module pins itself so that no FreeLibrary unmaps it.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&DllMain), &self);
    }
    return TRUE;
}

// The exports are named in orvalline.def.
extern "C" {

bool InitDll() { return framework::enterModule(); }

bool ExitDll() { return framework::exitModule(); }

}  // extern "C"
