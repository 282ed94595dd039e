# Installing: `cmake --install build --prefix P`, and the Debian package (`cpack -G DEB`
# in the build folder, or the `package` target). The man page and the bash and zsh
# completions are made at build time from the program's table of options, the icons from
# a frame of the show.

# Who and what the program is, for the desktop, AppStream and the package.
set(INTRO_APP_ID net.talmora.intro)
set(INTRO_HOMEPAGE https://talmora.net/intro)
set(INTRO_DEVELOPER "The Talmora intro developers")
set(INTRO_MAINTAINER "The Talmora intro developers <intro@talmora.net>")
set(INTRO_COPYRIGHT "2026 The Talmora intro developers")
set(INTRO_LICENSE MIT)  # SPDX; assets/copyright.in holds its text
set(INTRO_RELEASE_DATE 2026-12-24)  # of PROJECT_VERSION
set(INTRO_ICON_SIZES 16 22 24 32 48 64 128 256)

set(GENERATED ${CMAKE_BINARY_DIR}/generated)
execute_process(COMMAND date -u -R -d ${INTRO_RELEASE_DATE} OUTPUT_VARIABLE INTRO_RELEASE_TIME
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(assets/intro.desktop.in ${GENERATED}/${INTRO_APP_ID}.desktop @ONLY)
configure_file(assets/intro.metainfo.xml.in ${GENERATED}/${INTRO_APP_ID}.metainfo.xml @ONLY)
configure_file(assets/copyright.in ${GENERATED}/copyright @ONLY)
configure_file(assets/changelog.in ${GENERATED}/changelog @ONLY)

# The man page and the completions, from the table --help is made from.
add_executable(option_docs tools/option_docs.cpp)
target_link_libraries(option_docs PRIVATE command_line)
add_custom_command(
  OUTPUT ${GENERATED}/intro.1 ${GENERATED}/intro.bash ${GENERATED}/_intro
  COMMAND option_docs ${CMAKE_SOURCE_DIR}/assets/intro.1.in ${GENERATED}/intro.1 ${GENERATED}/intro.bash
          ${GENERATED}/_intro MODULE=${INTRO_MODULE_DIR}/intro-window.so
          PAGE=${CMAKE_INSTALL_DATADIR}/intro/intro.html
  DEPENDS option_docs ${CMAKE_SOURCE_DIR}/assets/intro.1.in
  COMMENT "Making the man page and the shell completions from the options"
  VERBATIM)

# The icon in each size, from the first frame of the logo's hold.
add_executable(make_icons tools/make_icons.cpp)
target_link_libraries(make_icons PRIVATE host raster PNG::PNG)
set(ICONS)
foreach(size IN LISTS INTRO_ICON_SIZES)
  list(APPEND ICONS ${GENERATED}/icons/hicolor/${size}x${size}/apps/${INTRO_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${ICONS}
  COMMAND make_icons ${GENERATED}/icons/hicolor ${INTRO_APP_ID} ${INTRO_ICON_SIZES}
  DEPENDS make_icons
  COMMENT "Making the icons from the show"
  VERBATIM)

# The screenshots the AppStream file names, for the homepage.
set(SCREENSHOTS ${GENERATED}/screenshots/hold.png ${GENERATED}/screenshots/bounce.png)
add_custom_command(
  OUTPUT ${SCREENSHOTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GENERATED}/screenshots
  COMMAND intro --display none --shot 300:${GENERATED}/screenshots/hold.png:4x3
          --shot 480:${GENERATED}/screenshots/bounce.png:4x3 > /dev/null
  DEPENDS intro
  COMMENT "Making the screenshots")
add_custom_target(install_files ALL DEPENDS ${GENERATED}/intro.1 ${ICONS} ${SCREENSHOTS})

install(TARGETS intro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS intro_window LIBRARY DESTINATION ${INTRO_MODULE_DIR})
install(FILES ${GENERATED}/intro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${GENERATED}/${INTRO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${GENERATED}/${INTRO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${GENERATED}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${GENERATED}/intro.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME intro)
install(FILES ${GENERATED}/_intro DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES README.md ${GENERATED}/copyright ${GENERATED}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(INTRO_WEB)
  install(FILES ${WEB_DIR}/intro.html DESTINATION ${CMAKE_INSTALL_DATADIR}/intro)
endif()

# The Debian package: intro_<version>_<arch>.deb. Its Depends are the libraries the
# program links or loads when a run needs them (libpng, zlib), its Recommends the
# window's (SDL2, OpenGL) and ffmpeg: without them it still runs, and says what is
# missing. cmake/package_depends.cmake works both out with dpkg-shlibdeps when cpack
# starts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME intro)
set(CPACK_PACKAGE_VENDOR "${INTRO_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${INTRO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era promotional intro re-created on an emulated PC")
set(CPACK_PACKAGE_DESCRIPTION
"A re-creation of a DOS-era promotional intro for the Talmora Loader
bulletin-board software: the text screen fades to black, a dark-blue plasma
fills the screen, the grey logo grows from a point, holds, travels around the
screen and shrinks away, and the text screen fades back in with an eleven-line
closing message.

It runs on a small emulated PC of its own, shown in a window (SDL2, OpenGL),
in the terminal, or recorded as a GIF, a video (with ffmpeg) or PNG pictures.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${INTRO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)  # done by package_depends.cmake, per field
set(CPACK_INTRO_RECOMMENDS "libgl1, ffmpeg")
set(CPACK_INTRO_PROGRAM ${CMAKE_BINARY_DIR}/intro)
set(CPACK_INTRO_MODULE ${CMAKE_BINARY_DIR}/intro-window.so)
# The program loads libpng and zlib only when a run needs them; this stands for those links.
add_library(loaded_libraries SHARED cmake/loaded_libraries.cpp)
target_link_libraries(loaded_libraries PRIVATE PNG::PNG ZLIB::ZLIB)
target_link_options(loaded_libraries PRIVATE LINKER:--as-needed)  # those alone, not the C++ runtime
set_target_properties(loaded_libraries PROPERTIES PREFIX "" OUTPUT_NAME loaded-libraries)
set(CPACK_INTRO_LOADED ${CMAKE_BINARY_DIR}/loaded-libraries.so)
set(CPACK_INTRO_WORK ${CMAKE_BINARY_DIR}/package-shlibdeps)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_depends.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_compress.cmake)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/;/\\\\.git/;/node_modules/")
include(CPack)

# The installed files and the package, on the real files (tests/install_test.sh): the
# `install` and `package` cases make what the others read. The sanitizer build installs
# but leaves the package, made from the release build, out. What reads dpkg's database
# (dpkg-shlibdeps under cpack, lintian) holds it.
function(install_test name)
  add_test(NAME install.${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_test.sh ${name}
    ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  string(REPLACE ";" " " sizes "${INTRO_ICON_SIZES}")
  set_tests_properties(install.${name} PROPERTIES
    ENVIRONMENT "INTRO_APP_ID=${INTRO_APP_ID};INTRO_ICON_SIZES=${sizes};INTRO_SANITIZED=$<$<BOOL:${INTRO_SANITIZE}>:1>"
    LABELS package TIMEOUT 600 ${ARGN})
endfunction()
install_test(install FIXTURES_SETUP installed)
foreach(name files run man completion desktop)
  install_test(${name} FIXTURES_REQUIRED installed)
endforeach()
if(INTRO_SANITIZE)
  foreach(name package package.info package.run package.lintian)
    add_test(NAME install.${name} COMMAND ${CMAKE_COMMAND} -E echo "the package is made from the release build")
    set_tests_properties(install.${name} PROPERTIES SKIP_REGULAR_EXPRESSION "made from the release build" LABELS package)
  endforeach()
else()
  install_test(package FIXTURES_SETUP packaged RESOURCE_LOCK dpkg)
  foreach(name package.info package.run)
    install_test(${name} FIXTURES_REQUIRED packaged)
  endforeach()
  install_test(package.lintian FIXTURES_REQUIRED packaged RESOURCE_LOCK dpkg)
endif()
