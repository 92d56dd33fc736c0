#pragma once

#include <ostream>
#include <tuple>

namespace testsupport {

// What this process holds of the system's on Windows, for the tests that open and close windows
// many times. Wine answers GetGuiResources with 0 (it is not implemented there), so the windows
// are counted one by one and the kernel's handles through the system's handle list, which Wine
// does keep; on Windows the GDI and user object counts add their own check.
struct Win32Resources {
    unsigned long gdiObjects = 0;
    unsigned long userObjects = 0;
    unsigned long kernelHandles = 0;
    int windows = 0;  // the calling thread's: top-level, child and message-only

    bool operator==(const Win32Resources& other) const {
        return std::tie(gdiObjects, userObjects, kernelHandles, windows) ==
               std::tie(other.gdiObjects, other.userObjects, other.kernelHandles, other.windows);
    }
};

inline std::ostream& operator<<(std::ostream& out, const Win32Resources& resources) {
    return out << resources.gdiObjects << " GDI objects, " << resources.userObjects << " user objects, "
               << resources.kernelHandles << " handles, " << resources.windows << " windows";
}

Win32Resources countWin32Resources();

}  // namespace testsupport
