# Compiles forbidden_symbols_snippets.cpp with COMPILER, as CASE says:
#   walled    every marked use of a host service at once: the file compiles without the
#             wall, and behind it fails with the wall's error once for each use, naming
#             the service its mark names; a use the wall lets through is named.
#   ordinary  the kind of code the intro is made of compiles behind the wall without a
#             warning.
#   cmake -DCOMPILER=... -DWALL=... -DSNIPPETS=... -DINCLUDES="dir;dir" -DCASE=walled|ordinary
#         -P forbidden_symbols_check.cmake
foreach(var COMPILER WALL SNIPPETS INCLUDES CASE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

set(flags -std=c++20 -Wall -Wextra -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
# clang (and em++, which is clang) stops after 20 errors unless told otherwise; GCC does not.
execute_process(COMMAND ${COMPILER} --version OUTPUT_VARIABLE version ERROR_QUIET)
if(version MATCHES "clang")
  list(APPEND flags -ferror-limit=0)
endif()

function(compile result output)
  execute_process(COMMAND ${COMPILER} ${flags} ${ARGN} ${SNIPPETS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

if(CASE STREQUAL "ordinary")
  compile(rc out -DORDINARY -Werror -include ${WALL})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ordinary code does not compile cleanly behind the wall:\n${out}")
  endif()
  return()
elseif(NOT CASE STREQUAL "walled")
  message(FATAL_ERROR "no case ${CASE}")
endif()

compile(rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the walled-off uses do not compile even without the wall:\n${out}")
endif()
compile(rc out -include ${WALL})

# What each use must be told: "// walled: NAME (SERVICE)" in the file.
file(READ ${SNIPPETS} source)
string(REGEX MATCHALL "// walled: [A-Za-z_]+ \\([^)\n]*\\)" marks "${source}")
list(TRANSFORM marks REPLACE "^// walled: " "")
list(LENGTH marks expected)
if(expected EQUAL 0)
  message(FATAL_ERROR "no use marked in ${SNIPPETS}")
endif()
# What the compiler said at the uses (not in the headers they include).
get_filename_component(name ${SNIPPETS} NAME)
string(REPLACE "." "\\." name "${name}")
set(reason ": it reaches its PC only through src/platform/interface")
string(REGEX MATCHALL "${name}:[0-9]+:[0-9]+: error: [A-Za-z_]+ is walled off from the intro \\([^)\n]*\\)${reason}"
       errors "${out}")
list(TRANSFORM errors REPLACE "^.*: error: ([A-Za-z_]+) is walled off from the intro (\\([^)\n]*\\)).*$" "\\1 \\2")
set(missing ${marks})
set(unmarked ${errors})
if(errors)
  list(REMOVE_ITEM missing ${errors})
  list(REMOVE_ITEM unmarked ${marks})
endif()
list(LENGTH errors said)
if(rc EQUAL 0 OR missing OR unmarked OR NOT said EQUAL expected)
  list(JOIN missing ", " missing)
  list(JOIN unmarked ", " unmarked)
  message(FATAL_ERROR "behind the wall ${said} errors for ${expected} uses; without the wall's error: "
                      "${missing}; errors that no mark names: ${unmarked}\n${out}")
endif()
