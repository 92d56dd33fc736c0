# Writes a VST3 bundle's Contents/Resources: the editor snapshots at 1x and 2x, named after the
# class ID the module reports, then moduleinfo.json, which lists them. The snapshots are drawn by
# SNAPSHOT, or copied from the bundle SNAPSHOTS_FROM (a build for another platform), or left out.
# RUN runs the module's own platform's programs (Wine for Windows), if the build machine cannot.
# cmake -DBUNDLE=... -DMODULEINFO=... [-DRUN=...] [-DSNAPSHOT=... | -DSNAPSHOTS_FROM=...] -DDATA_HOME=...
#       -P BundleResources.cmake

# No DISPLAY, so the snapshot tool starts its own Xvfb; the instances keep their data in the build.
unset(ENV{DISPLAY})
set(ENV{XDG_DATA_HOME} ${DATA_HOME})

execute_process(COMMAND ${RUN} ${MODULEINFO} --bundle ${BUNDLE} --class-id
                OUTPUT_VARIABLE class_id OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 300 COMMAND_ERROR_IS_FATAL ANY)
set(snapshots ${BUNDLE}/Contents/Resources/Snapshots)
file(REMOVE_RECURSE ${snapshots})
if(SNAPSHOT OR SNAPSHOTS_FROM)
  file(MAKE_DIRECTORY ${snapshots})
endif()
foreach(scale 1 2)
  if(scale EQUAL 1)
    set(name ${class_id}_snapshot.png)
  else()
    set(name ${class_id}_snapshot_2.0x.png)
  endif()
  if(SNAPSHOT)
    execute_process(COMMAND ${SNAPSHOT} --bundle ${BUNDLE} --scale ${scale} --out ${snapshots}/${name}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  elseif(SNAPSHOTS_FROM)
    file(COPY_FILE ${SNAPSHOTS_FROM}/Contents/Resources/Snapshots/${name} ${snapshots}/${name})
  endif()
endforeach()
execute_process(COMMAND ${RUN} ${MODULEINFO} --bundle ${BUNDLE} --out ${BUNDLE}/Contents/Resources/moduleinfo.json
                TIMEOUT 300 COMMAND_ERROR_IS_FATAL ANY)
