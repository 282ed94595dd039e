# Compiles case CASE of forbidden_symbols_snippets.cpp with COMPILER. A case that reaches
# a host service (EXPECTED given) must compile without the wall and fail behind it with
# EXPECTED and the wall's reason; the ordinary intro code (no EXPECTED) must compile
# behind it without a warning.
#   cmake -DCOMPILER=... -DWALL=... -DSNIPPETS=... -DINCLUDES="dir;dir" -DCASE=name
#         [-DEXPECTED=text] -P forbidden_symbols_check.cmake
foreach(var COMPILER WALL SNIPPETS INCLUDES CASE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

set(flags -std=c++20 -Wall -Wextra -fsyntax-only -DCASE_${CASE})
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()

function(compile result output)
  execute_process(COMMAND ${COMPILER} ${flags} ${ARGN} ${SNIPPETS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED EXPECTED)
  compile(rc out -Werror -include ${WALL})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CASE}: does not compile cleanly behind the wall:\n${out}")
  endif()
  return()
endif()

compile(rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CASE}: does not compile even without the wall:\n${out}")
endif()
compile(rc out -include ${WALL})
set(message "${EXPECTED}: it reaches its PC only through src/platform/interface")
string(FIND "${out}" "${message}" at)
if(rc EQUAL 0)
  message(FATAL_ERROR "${CASE}: compiles behind the wall")
elseif(at EQUAL -1)
  message(FATAL_ERROR "${CASE}: fails behind the wall, but not with \"${message}\":\n${out}")
endif()
