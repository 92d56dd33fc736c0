# Fails the build when the Windows module needs a DLL that Windows does not ship (a MinGW runtime
# left dynamic: the host's LoadLibrary would fail with error 126) or exports anything but its
# three entry points.
#   cmake -DMODULE=<module> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -P CheckWindowsModule.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 imm32 kernel32 msimg32 msvcrt ole32 oleaut32
    shcore shell32 shlwapi user32 uxtheme version winhttp winmm ws2_32)
set(entry_points ExitDll GetPluginFactory InitDll)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${MODULE}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${MODULE}: no imports found in the objdump output")
endif()
foreach(line ${imports})
  string(REGEX REPLACE "^DLL Name: ([^ \t]+)[ \t]*$" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" name "${dll}")
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL")
  endif()
endforeach()

# The export name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table_start)
if(table_start EQUAL -1)
  message(FATAL_ERROR "${MODULE} exports nothing")
endif()
string(SUBSTRING "${dump}" ${table_start} -1 table)
string(REGEX MATCHALL "\n[ \t]*\\[[ 0-9]+\\] [^\n]+" exported "${table}")
set(exports)
foreach(line ${exported})
  string(REGEX REPLACE "^\n[ \t]*\\[[ 0-9]+\\] ([^ \t]+).*$" "\\1" name "${line}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
if(NOT exports STREQUAL entry_points)
  message(FATAL_ERROR "${MODULE} exports [${exports}], not exactly [${entry_points}]")
endif()
