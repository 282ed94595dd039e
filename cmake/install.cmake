# Installing: `cmake --install build --prefix P`, which the Debian packages (debian/) are
# made from too. The man page and the bash and zsh completions are made at build time
# from the program's table of options, the icons (cmake/icons.cmake) from the show.

# The date the man page and the changelog carry: SOURCE_DATE_EPOCH's when it is set (as
# dpkg-buildpackage sets it), else the last commit's, else the release's; never the
# build's own time, so that two builds of one source make the same files.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP INTRO_SOURCE_DATE "%Y-%m-%d" UTC)  # CMake reads SOURCE_DATE_EPOCH itself
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cs OUTPUT_VARIABLE INTRO_SOURCE_DATE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT INTRO_SOURCE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
    set(INTRO_SOURCE_DATE ${INTRO_RELEASE_DATE})
  endif()
endif()
execute_process(COMMAND date -u -R -d ${INTRO_RELEASE_DATE} OUTPUT_VARIABLE INTRO_RELEASE_TIME
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(assets/intro.desktop.in ${INTRO_GENERATED}/${INTRO_APP_ID}.desktop @ONLY)
configure_file(assets/intro.metainfo.xml.in ${INTRO_GENERATED}/${INTRO_APP_ID}.metainfo.xml @ONLY)
configure_file(assets/changelog.in ${INTRO_GENERATED}/changelog @ONLY)

# The man page and the completions, from the table --help is made from; the page names
# the installed files by their paths under the prefix configured.
set(MAN_PAGE ${INTRO_GENERATED}/${INTRO_PROGRAM}.1)
set(BASH_COMPLETION ${INTRO_GENERATED}/${INTRO_PROGRAM}.bash)
set(ZSH_COMPLETION ${INTRO_GENERATED}/_${INTRO_PROGRAM})
add_executable(option_docs tools/option_docs.cpp)
target_link_libraries(option_docs PRIVATE command_line)
add_custom_command(
  OUTPUT ${MAN_PAGE} ${BASH_COMPLETION} ${ZSH_COMPLETION}
  COMMAND option_docs ${CMAKE_SOURCE_DIR}/assets/intro.1.in ${MAN_PAGE} ${BASH_COMPLETION} ${ZSH_COMPLETION}
          DATE=${INTRO_SOURCE_DATE} PROGRAM_PATH=${CMAKE_INSTALL_FULL_BINDIR}/${INTRO_PROGRAM}
          MODULE=${CMAKE_INSTALL_PREFIX}/${INTRO_MODULE_DIR}/${INTRO_WINDOW_MODULE}
          PAGE=${CMAKE_INSTALL_FULL_DOCDIR}/${INTRO_PROGRAM}.html
          DESKTOP=${CMAKE_INSTALL_FULL_DATADIR}/applications/${INTRO_APP_ID}.desktop
          DOCS=${CMAKE_INSTALL_FULL_DOCDIR} HOMEPAGE=${INTRO_HOMEPAGE} MAINTAINER=${INTRO_MAINTAINER}
          DEVELOPER=${INTRO_DEVELOPER} WINDOW_PACKAGE=${INTRO_PROGRAM}-window
  DEPENDS option_docs ${CMAKE_SOURCE_DIR}/assets/intro.1.in
  COMMENT "Making the man page and the shell completions from the options"
  VERBATIM)

# The screenshots the AppStream file names, for the homepage.
set(SCREENSHOTS ${INTRO_GENERATED}/screenshots/hold.png ${INTRO_GENERATED}/screenshots/bounce.png)
add_custom_command(
  OUTPUT ${SCREENSHOTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_GENERATED}/screenshots
  COMMAND intro --display none --shot 300:${INTRO_GENERATED}/screenshots/hold.png:4x3
          --shot 480:${INTRO_GENERATED}/screenshots/bounce.png:4x3 > /dev/null
  DEPENDS intro
  COMMENT "Making the screenshots")
add_custom_target(install_files ALL DEPENDS ${MAN_PAGE} ${ICONS} ${SCREENSHOTS})

install(TARGETS intro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS intro_window LIBRARY DESTINATION ${INTRO_MODULE_DIR})
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${INTRO_GENERATED}/${INTRO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${INTRO_GENERATED}/${INTRO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME ${INTRO_PROGRAM})
install(FILES ${ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
# The licence is the Debian package's copyright file, which also names what the
# installed files embed.
install(FILES README.md ${INTRO_GENERATED}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The web page goes beside the README (src/host/web); the DOS program in the program's
# own data folder, in dos/ there (src/platform/dos).

# The program loads libpng only when a run writes pictures (and zlib, which it can do
# without, when the kitty display compresses): it links neither. This library links
# libpng alone, so that the Debian package's Depends name the libpng the build was made
# with, worked out by dpkg-shlibdeps as for any library linked (debian/rules).
add_library(loaded_libraries SHARED cmake/loaded_libraries.cpp)
target_link_libraries(loaded_libraries PRIVATE PNG::PNG)
target_link_options(loaded_libraries PRIVATE LINKER:--as-needed)  # libpng alone, not the C++ runtime
set_target_properties(loaded_libraries PROPERTIES PREFIX "" OUTPUT_NAME loaded-libraries)

if(NOT INTRO_TESTS)
  return()
endif()
# The installed files, on the real files (tests/install_test.sh): the `install` case
# installs the build for the others to read.
string(REPLACE ";" " " icon_sizes "${INTRO_ICON_SIZES}")
set(INSTALL_TEST_ENV INTRO_PROGRAM=${INTRO_PROGRAM} INTRO_VERSION=${PROJECT_VERSION} INTRO_APP_ID=${INTRO_APP_ID}
    "INTRO_ICON_SIZES=${icon_sizes}" INTRO_MODULE=${INTRO_MODULE_DIR}/${INTRO_WINDOW_MODULE} INTRO_WEB=${INTRO_WEB})
function(install_test name)
  add_test(NAME install.${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_test.sh ${name}
    ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(install.${name} PROPERTIES LABELS e2e
    ENVIRONMENT "${INSTALL_TEST_ENV};INTRO_SANITIZED=$<$<BOOL:${INTRO_SANITIZE}>:1>" ${ARGN})
endfunction()
install_test(install FIXTURES_SETUP installed)
foreach(name files run man completion desktop)
  install_test(${name} FIXTURES_REQUIRED installed)
endforeach()

# The Debian packages (tests/package_test.sh), made from debian/ twice in folders of
# their own and installed into a clean chroot: heavy, and each holds the packaging
# tools. The `build` case makes them for the others. The sanitizer build leaves them to
# the release build.
set(PACKAGE_TESTS package.build package.reproducible package.fields package.lintian package.offline package.chroot
    package.play)
if(INTRO_SANITIZE)
  foreach(name IN LISTS PACKAGE_TESTS)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "the packages are tested in the release build")
    set_tests_properties(${name} PROPERTIES LABELS package SKIP_REGULAR_EXPRESSION "tested in the release build")
  endforeach()
  return()
endif()
foreach(name IN LISTS PACKAGE_TESTS)
  string(REPLACE "package." "" case ${name})
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package_test.sh ${case} ${CMAKE_BINARY_DIR}
    ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS package RESOURCE_LOCK dpkg SKIP_RETURN_CODE 77
    ENVIRONMENT "${INSTALL_TEST_ENV}" TIMEOUT 1200)
  if(name STREQUAL "package.build")
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP packaged PROCESSORS 8)
  elseif(name STREQUAL "package.play")  # ./play.sh on a clean Debian: the source alone
    set_tests_properties(${name} PROPERTIES PROCESSORS 8)
  else()
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED packaged)
  endif()
endforeach()
