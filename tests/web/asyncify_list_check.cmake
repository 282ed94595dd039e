# The web build's link fails when asyncify_only.txt names a function the program does not
# have: checked_link.sh (CHECKED_LINK) links a one-function program with EMXX against a
# list naming it and one naming a function it lacks; the first link makes its output, the
# second fails, saying why, and leaves none. NODE_PATH: where emcc's tools find acorn.
# cmake -DEMXX=... -DNODE_PATH=... -DCHECKED_LINK=... -DSCRATCH=DIR -P asyncify_list_check.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/main.cpp "int main() { return 0; }\n")
file(WRITE ${SCRATCH}/known.txt "main\n")
file(WRITE ${SCRATCH}/stale.txt "main\nno_such_function\n")
foreach(list known stale)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${NODE_PATH}
            sh ${CHECKED_LINK} ${EMXX} ${SCRATCH}/main.cpp -sASYNCIFY=1 -sASYNCIFY_ONLY=@${SCRATCH}/${list}.txt
            -o ${SCRATCH}/${list}.js
    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  if(list STREQUAL "known" AND (NOT status EQUAL 0 OR NOT EXISTS ${SCRATCH}/known.wasm))
    message(FATAL_ERROR "the link with a list of the program's functions failed (${status}):\n${errors}")
  endif()
  if(list STREQUAL "stale")
    if(status EQUAL 0 OR NOT errors MATCHES "asyncify_only.txt has a line that names no function")
      message(FATAL_ERROR "the link with a list naming a missing function did not fail as it should (${status}):\n${errors}")
    endif()
    if(EXISTS ${SCRATCH}/stale.js OR EXISTS ${SCRATCH}/stale.wasm)
      message(FATAL_ERROR "the failed link left its output")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
