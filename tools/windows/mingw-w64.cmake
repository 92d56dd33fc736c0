# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix thread model: the win32
# one declares no std::thread or std::mutex). Windows programs run under Wine through
# tools/windows/wine.sh, so try-runs and CTest work as on the build machine.
#
# The prefix of the dependencies built by tools/windows/build-deps.sh is ORVALLINE_MINGW_PREFIX
# (a cache variable or the environment variable of that name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT ORVALLINE_MINGW_PREFIX AND DEFINED ENV{ORVALLINE_MINGW_PREFIX})
  set(ORVALLINE_MINGW_PREFIX "$ENV{ORVALLINE_MINGW_PREFIX}")
endif()
set(ORVALLINE_MINGW_PREFIX "${ORVALLINE_MINGW_PREFIX}" CACHE PATH "Dependencies built by tools/windows/build-deps.sh")
# try_compile projects see the toolchain file again, but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVALLINE_MINGW_PREFIX)

# Only the cross sysroot and our prefix: the build machine's /usr/include holds glibc headers.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ORVALLINE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${ORVALLINE_MINGW_PREFIX}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine.sh")
