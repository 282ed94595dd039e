# Read by cpack as it starts: the package's Depends are the libraries the program links
# or loads when a run needs them (libpng, zlib: as CPACK_INTRO_LOADED links them),
# its Recommends the window module's (SDL2) and CPACK_INTRO_RECOMMENDS, both worked out
# by dpkg-shlibdeps from the built files. The module's libraries are only recommended:
# a headless run, a recording and the terminal never load them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(MAKE_DIRECTORY ${CPACK_INTRO_WORK}/debian)
file(WRITE ${CPACK_INTRO_WORK}/debian/control "")
execute_process(
  COMMAND dpkg-shlibdeps -O --ignore-missing-info -e${CPACK_INTRO_PROGRAM} -e${CPACK_INTRO_LOADED}
          -dRecommends -e${CPACK_INTRO_MODULE}
  WORKING_DIRECTORY ${CPACK_INTRO_WORK}
  OUTPUT_VARIABLE fields ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT fields MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${CPACK_INTRO_PROGRAM} and ${CPACK_INTRO_MODULE}: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_INTRO_RECOMMENDS}")
if(fields MATCHES "shlibs:Recommends=([^\n]*)")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}, ${CPACK_INTRO_RECOMMENDS}")
endif()
