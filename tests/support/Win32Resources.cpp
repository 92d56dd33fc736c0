#include "tests/support/Win32Resources.h"

#include <vector>

#include <windows.h>
#include <winternl.h>

namespace testsupport {

namespace {

// The entries of the system's handle list (SystemHandleInformation, class 16).
struct HandleEntry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};

struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};

unsigned long kernelHandlesOfThisProcess() {
    constexpr auto kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
    constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    NTSTATUS status = 0;
    while ((status = NtQuerySystemInformation(kSystemHandleInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &needed)) == kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0) return 0;
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    const auto self = static_cast<USHORT>(GetCurrentProcessId());
    unsigned long count = 0;
    for (ULONG i = 0; i < list->count; ++i)
        count += list->entries[i].processId == self ? 1 : 0;
    return count;
}

BOOL CALLBACK countWindow(HWND window, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    EnumChildWindows(window, countWindow, counter);
    return TRUE;
}

int windowsOfThisThread() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&count));
    // Message-only windows are listed under HWND_MESSAGE only.
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
         window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr))
        count += GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() ? 1 : 0;
    return count;
}

}  // namespace

Win32Resources countWin32Resources() {
    Win32Resources resources;
    resources.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    resources.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    resources.kernelHandles = kernelHandlesOfThisProcess();
    resources.windows = windowsOfThisThread();
    return resources;
}

}  // namespace testsupport
