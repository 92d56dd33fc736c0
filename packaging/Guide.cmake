# docs/guide.md as a whole HTML page: cmark-gfm (with tables) writes the body into guide-page.html.
# cmake -DCMARK_GFM=... -DMARKDOWN=... -DPAGE=... -DOUT=... -P Guide.cmake
execute_process(COMMAND ${CMARK_GFM} --extension table --extension autolink ${MARKDOWN}
                OUTPUT_VARIABLE BODY COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PAGE} ${OUT} @ONLY)
