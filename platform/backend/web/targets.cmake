# The browser build's two links of the same objects:
#  ringdrop       the page's game: WebGL 2, the main loop driven by the browser, saves in
#                 IndexedDB, assets and fonts preloaded at fixed virtual paths;
#  ringdrop_node  the same game under Node on the real file system, for headless runs that
#                 must print what the native build prints.
set(_web "${CMAKE_SOURCE_DIR}/platform/backend/web")
set(_common -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=1MB -sMAX_WEBGL_VERSION=2
            -sMIN_WEBGL_VERSION=2 -sFORCE_FILESYSTEM=1
            # JavaScript helpers SDL's audio and the device calls reach (a file: a shell would
            # read their $ names as variables).
            "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${_web}/library_funcs.json"
            # The socket calls' JavaScript side needs these two from libc.
            "-sEXPORTED_FUNCTIONS=_main,_htons,_ntohs" "-sEXPORTED_RUNTIME_METHODS=ccall")

set(RINGDROP_WEB_DATA "" CACHE PATH "Directory whose tree is preloaded at / (assets, fonts)")
target_link_options(ringdrop PRIVATE ${_common} -sENVIRONMENT=web -lidbfs.js
  --pre-js "${_web}/pre.js" --preload-file "${RINGDROP_WEB_DATA}@/")
set_target_properties(ringdrop PROPERTIES SUFFIX ".js" LINK_DEPENDS "${_web}/pre.js")

add_executable(ringdrop_node $<TARGET_OBJECTS:ringdrop>)
get_target_property(_libs ringdrop LINK_LIBRARIES)
target_link_libraries(ringdrop_node PRIVATE ${_libs})
target_link_options(ringdrop_node PRIVATE ${_common} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
  --pre-js "${_web}/node_env.js")
set_target_properties(ringdrop_node PROPERTIES SUFFIX ".js" LINK_DEPENDS "${_web}/node_env.js")
