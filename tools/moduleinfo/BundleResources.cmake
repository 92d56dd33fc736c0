# Writes a VST3 bundle's Contents/Resources: the editor snapshots at 1x and 2x, named after the
# class ID the module reports, drawn by SNAPSHOT, then moduleinfo.json, which lists them.
# RUN runs the module's own platform's programs (Wine for Windows), if the build machine cannot.
# cmake -DBUNDLE=... -DMODULEINFO=... -DSNAPSHOT=... [-DRUN=...] -DDATA_HOME=... -P BundleResources.cmake

# No DISPLAY, so the Linux snapshot tool starts its own Xvfb (Wine's windows get the display
# tools/windows/with-display.sh names); the instances keep their data in the build.
unset(ENV{DISPLAY})
set(ENV{XDG_DATA_HOME} ${DATA_HOME})

execute_process(COMMAND ${RUN} ${MODULEINFO} --bundle ${BUNDLE} --class-id
                OUTPUT_VARIABLE class_id OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 300 COMMAND_ERROR_IS_FATAL ANY)
set(snapshots ${BUNDLE}/Contents/Resources/Snapshots)
file(REMOVE_RECURSE ${snapshots})
file(MAKE_DIRECTORY ${snapshots})
foreach(scale 1 2)
  if(scale EQUAL 1)
    set(name ${class_id}_snapshot.png)
  else()
    set(name ${class_id}_snapshot_2.0x.png)
  endif()
  execute_process(COMMAND ${RUN} ${SNAPSHOT} --bundle ${BUNDLE} --scale ${scale} --out ${snapshots}/${name}
                  OUTPUT_QUIET TIMEOUT 300 COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${RUN} ${MODULEINFO} --bundle ${BUNDLE} --out ${BUNDLE}/Contents/Resources/moduleinfo.json
                TIMEOUT 300 COMMAND_ERROR_IS_FATAL ANY)
