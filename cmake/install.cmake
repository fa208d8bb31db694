# What `cmake --install` puts where, and the Debian package CPack builds from it
# (scripts/package). Assets go to share/ringdrop/assets, where the executable looks for them.
install(TARGETS ringdrop RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The folders' notes for developers stay in the source tree.
install(DIRECTORY assets/ DESTINATION "${RINGDROP_INSTALL_ASSET_DIR}" PATTERN "*.md" EXCLUDE)
install(FILES dist/copyright CHANGELOG.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# A native Debian package keeps its changelog, in Debian's format and compressed, in its
# documentation folder; it names this build's version.
string(REPLACE "-" "+" RINGDROP_DEB_VERSION "${RINGDROP_FULL_VERSION}")
set(RINGDROP_MAINTAINER "ringdrop developers <ringdrop@example.org>" CACHE STRING "The Debian package's maintainer")
string(TIMESTAMP RINGDROP_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${CMAKE_BINARY_DIR}/dist/changelog"
     "ringdrop (${RINGDROP_DEB_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from the source tree; CHANGELOG.md says what changed.\n\n"
     " -- ${RINGDROP_MAINTAINER}  ${RINGDROP_BUILD_DATE}\n")
# The manual page and the changelog go compressed, as Debian keeps them (-n: no time stamp,
# so two builds give the same bytes).
find_program(RINGDROP_GZIP gzip REQUIRED)
configure_file(dist/ringdrop.6 "${CMAKE_BINARY_DIR}/dist/ringdrop.6" COPYONLY)
foreach(doc changelog ringdrop.6)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/dist/${doc}.gz"
    COMMAND "${RINGDROP_GZIP}" -9nkf "${CMAKE_BINARY_DIR}/dist/${doc}"
    DEPENDS "${CMAKE_BINARY_DIR}/dist/${doc}" VERBATIM)
endforeach()
add_custom_target(ringdrop_docs ALL DEPENDS "${CMAKE_BINARY_DIR}/dist/changelog.gz" "${CMAKE_BINARY_DIR}/dist/ringdrop.6.gz")
install(FILES "${CMAKE_BINARY_DIR}/dist/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${CMAKE_BINARY_DIR}/dist/ringdrop.6.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")

if(TARGET platform_window)
  # The desktop entry and the icon in the sizes desktops look for, drawn by the game's own code.
  install(FILES dist/ringdrop.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  set(RINGDROP_ICON_SIZES 32 48 64 128 256)
  add_executable(make_icons tools/icon/make_icons.cpp)
  target_link_libraries(make_icons PRIVATE platform_window PkgConfig::SDL2)
  set(icon_files "")
  foreach(size ${RINGDROP_ICON_SIZES})
    list(APPEND icon_files "${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/ringdrop.png")
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND make_icons "${CMAKE_BINARY_DIR}/icons" ${RINGDROP_ICON_SIZES}
    DEPENDS make_icons VERBATIM)
  add_custom_target(ringdrop_icons ALL DEPENDS ${icon_files})
  install(DIRECTORY "${CMAKE_BINARY_DIR}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ringdrop)
set(CPACK_PACKAGE_VERSION "${RINGDROP_DEB_VERSION}")
set(CPACK_PACKAGE_CONTACT "${RINGDROP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "casual 3D game: turn a tower of rings under a bouncing ball")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${RINGDROP_DEB_VERSION}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary is the package's first line; this is the paragraph under it.
set(CPACK_PACKAGE_DESCRIPTION "A tower of rings stands on screen and a ball bounces on it. Drag\n\
sideways, or hold the arrow keys, to turn the tower: the first touch of a\n\
piece scores, a repeat costs points, a ring whose pieces have all been\n\
touched bursts, and the ball breaks the platform beneath it. Crystals\n\
picked up on the way buy ball skins in a store of sixteen; the game\n\
speaks eleven languages and keeps a leaderboard.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL and libepoxy open the GL and EGL libraries and Mesa's drivers at run time, so the
# shared-library scan cannot see them (nor the vendor libraries GLVND dispatches to, which
# are only recommended); the game opens SDL_mixer itself for its sound and libcurl for the
# online board; the fonts are opened by path.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgl1, libegl1, libgl1-mesa-dri, libglx-mesa0 | libglx-vendor, libegl-mesa0 | libegl-vendor, libsdl2-mixer-2.0-0, libcurl4, fonts-noto-core, fonts-noto-cjk")
include(CPack)
