# The browser build (emcmake cmake -DRINGDROP_WEB_LIBS=PREFIX): the libraries come from one
# prefix of static libraries compiled from Debian's source packages by scripts/lib/web-libs.sh;
# header-only ones (JSON, GLM) are linked into that prefix from the system's packages.
set(RINGDROP_WEB_LIBS "" CACHE PATH "Prefix of the libraries built for the browser")
if(NOT EXISTS "${RINGDROP_WEB_LIBS}/lib/libSDL2.a")
  message(FATAL_ERROR "RINGDROP_WEB_LIBS does not hold the browser libraries: run scripts/web")
endif()
set(_inc "${RINGDROP_WEB_LIBS}/include")
set(_lib "${RINGDROP_WEB_LIBS}/lib")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${_inc}")

add_library(PkgConfig::BULLET INTERFACE IMPORTED)
target_include_directories(PkgConfig::BULLET INTERFACE "${_inc}/bullet")
target_link_libraries(PkgConfig::BULLET INTERFACE "${_lib}/libBulletDynamics.a" "${_lib}/libBulletCollision.a"
                                                  "${_lib}/libLinearMath.a")

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE "${_inc}" "${_inc}/SDL2" "${_inc}/freetype2"
                                                     "${CMAKE_SOURCE_DIR}/platform/backend/web/include")
target_link_libraries(PkgConfig::SDL2 INTERFACE "${_lib}/libSDL2_ttf.a" "${_lib}/libSDL2_mixer.a" "${_lib}/libSDL2.a"
                                                "${_lib}/libfreetype.a" "${_lib}/libz.a")

# The code throws and catches (scene and save parsing): keep exceptions on, in compile and link.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# What the browser's libc lacks of Linux (renameat2), for the code shared with the desktop.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/platform/backend/web/posix_compat.h")
# Coroutines come from <experimental/coroutine> here (platform/core/coroutine.h); clang 14
# says it will drop them, which is no news for this build.
add_compile_options(-Wno-deprecated-experimental-coroutine)
