# Fails when a source file includes a header of a layer above its own. Run by the build (target
# layer_check, a dependency of the plug-in) and by the tests:
#   cmake -DSOURCE_ROOT=<repository> -P tools/check-layers.cmake
#
# Each layer names the layers it may include besides itself. A folder belongs to the layer with
# the longest matching name (engine/dsp is engine, framework/graphics its own layer); tests/ and
# bench/ may include anything, tools/ anything but tests.
cmake_minimum_required(VERSION 3.25)

set(layers
  vst3 engine json platform framework framework/graphics framework/graphics/x11 framework/vst3 framework/lv2
  resources product presets updates editor core bundles tools/host tools)
set(may_include_vst3 "")
set(may_include_engine "")
set(may_include_json "")
set(may_include_platform "")
set(may_include_framework vst3)
set(may_include_framework/graphics framework)
set(may_include_framework/graphics/x11 framework/graphics framework)
set(may_include_framework/vst3 framework/graphics/x11 framework/graphics framework vst3)
set(may_include_framework/lv2 framework/graphics/x11 framework/graphics framework vst3)
set(may_include_resources framework/graphics framework vst3)
set(may_include_product framework vst3)
set(may_include_presets product framework platform vst3)
set(may_include_updates platform json)
set(may_include_editor resources product presets updates framework/graphics framework platform json vst3)
set(may_include_core editor resources product presets updates engine framework/graphics framework platform json vst3)
set(may_include_bundles core editor product framework/vst3 framework/lv2 framework/graphics framework vst3)
set(may_include_tools/host framework vst3)
set(may_include_tools tools/host bundles core editor resources product presets updates engine framework/vst3
    framework/lv2 framework/graphics/x11 framework/graphics framework platform json vst3)

# The layers that may include LV2's own headers (<lv2/...>): the LV2 wrapper and the modules.
set(lv2_layers framework/lv2 bundles)

if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "SOURCE_ROOT is not set")
endif()

# The layer of a path relative to the repository, or "" for tests and benchmarks.
function(layer_of path result)
  if(path MATCHES "^(tests|bench)/")
    set(${result} "" PARENT_SCOPE)
    return()
  endif()
  set(found "?")
  set(found_length 0)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" length)
    if((path MATCHES "^${layer}/") AND length GREATER found_length)
      set(found "${layer}")
      set(found_length ${length})
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_ROOT}"
  "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.cpp" "${SOURCE_ROOT}/*.h.in")
set(violations "")
foreach(source IN LISTS sources)
  if(source MATCHES "^(build[^/]*|\\.[^/]*)/" OR NOT source MATCHES "/")
    continue()
  endif()
  layer_of("${source}" own)
  if(own STREQUAL "")
    continue()
  endif()
  if(own STREQUAL "?")
    string(APPEND violations "  ${source}: its folder belongs to no layer; add it to tools/check-layers.cmake\n")
    continue()
  endif()
  if(NOT own IN_LIST lv2_layers)
    file(STRINGS "${SOURCE_ROOT}/${source}" lv2_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<lv2/")
    foreach(line IN LISTS lv2_includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" header "${line}")
      string(APPEND violations "  ${source}: the ${own} layer includes LV2's <${header}>\n")
    endforeach()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    layer_of("${header}" target)
    if(target STREQUAL own OR target IN_LIST may_include_${own})
      continue()
    endif()
    if(target STREQUAL "" OR target STREQUAL "?")
      set(target "${header}")
    endif()
    string(APPEND violations "  ${source}: the ${own} layer includes \"${header}\" (${target})\n")
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that cross a layer upwards:\n${violations}")
endif()
