# The web page and the DOS program are builds of their own (ExternalProject), each with a
# cache in its binary folder that names its source folder. A build tree made before that
# source folder moved would stop at the sub-build's configure ("does not match the source
# used to generate cache"); intro_sub_build_folder(BINARY SOURCE) empties BINARY when its
# cache names another source, so that the sub-build starts afresh.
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
