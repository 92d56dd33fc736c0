# cmake -DSOURCE=<folder of .lspreset files> -DDESTINATION=<folder> -P FactoryPresets.cmake
# Puts the factory presets into a bundle, read-only: the plug-in reads its own built-in copies,
# and these are for the user to look at and copy. The folder is made anew, so a preset removed
# from the sources leaves no file behind.
file(REMOVE_RECURSE ${DESTINATION})
file(GLOB presets ${SOURCE}/*.lspreset)
file(COPY ${presets} DESTINATION ${DESTINATION} FILE_PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
