# The web page and the DOS program are builds of their own (ExternalProject), each with a
# cache in its binary folder that names its source folder. A build tree made before that
# source folder moved would stop at the sub-build's configure ("does not match the source
# used to generate cache"); intro_sub_build_folder(BINARY SOURCE) empties BINARY when its
# cache names another source, so that the sub-build starts afresh.
include(ExternalProject)

function(intro_sub_build_folder binary source)
  if(NOT EXISTS ${binary}/CMakeCache.txt)
    return()
  endif()
  file(STRINGS ${binary}/CMakeCache.txt home REGEX "^CMAKE_HOME_DIRECTORY:INTERNAL=")
  string(REPLACE "CMAKE_HOME_DIRECTORY:INTERNAL=" "" home "${home}")
  get_filename_component(source ${source} REALPATH)
  if(home AND NOT home STREQUAL source)
    message(STATUS "${binary} was made from ${home}: made again from ${source}")
    file(REMOVE_RECURSE ${binary})
  endif()
endfunction()

# intro_sub_build(NAME SOURCE_DIR dir BINARY_DIR dir [PREFIX dir] [ENV VAR=value...]
#                 [CMAKE_ARGS args...] [BUILD_BYPRODUCTS files...] [DEPENDS targets...])
# The sub-build NAME of SOURCE_DIR in BINARY_DIR (ExternalProject_Add's arguments of those
# names), built every time and installing nothing. It is configured without the native
# build's compiler flags (CXXFLAGS, CPPFLAGS, LDFLAGS: a Debian build's hardening and file
# prefix maps), with ENV in its environment, and is told this build's source folder and
# generated tables (INTRO_SOURCE_DIR, INTRO_GENERATED) besides CMAKE_ARGS.
function(intro_sub_build name)
  cmake_parse_arguments(S "" "SOURCE_DIR;BINARY_DIR;PREFIX" "ENV;CMAKE_ARGS;BUILD_BYPRODUCTS;DEPENDS" ${ARGN})
  if(S_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "intro_sub_build(${name}): unknown arguments ${S_UNPARSED_ARGUMENTS}")
  endif()
  set(prefix)
  if(S_PREFIX)
    set(prefix PREFIX ${S_PREFIX})
  endif()
  intro_sub_build_folder(${S_BINARY_DIR} ${S_SOURCE_DIR})
  ExternalProject_Add(${name}
    SOURCE_DIR ${S_SOURCE_DIR}
    BINARY_DIR ${S_BINARY_DIR}
    ${prefix}
    CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS ${S_ENV} ${CMAKE_COMMAND}
    CMAKE_ARGS ${S_CMAKE_ARGS} -DINTRO_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DINTRO_GENERATED=${INTRO_GENERATED}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${S_BUILD_BYPRODUCTS}
    DEPENDS ${S_DEPENDS})
endfunction()
