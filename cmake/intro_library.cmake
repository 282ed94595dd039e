# How every library of the intro is defined, in each build that compiles it: the native
# one, the web page's WebAssembly (src/host/web/wasm) and the DOS program
# (src/platform/dos/program) all read the folders' own CMakeLists.txt, which call this.
#
# intro_library(NAME [WALL] [FUZZ] SOURCES files... [LINKS libraries...] [OPTIONS flags...])
# A library of SOURCES whose headers are its folder's: whatever links it sees them, and
# those of LINKS. OPTIONS: its own compile options (-O3 for the host's pixel loops).
# WALL: the intro's own code (render, console, show), which reaches nothing of the host:
# forbidden_symbols.h, force-included into each of its files, makes the host's I/O,
# clock, environment, process and signal services compile errors there.
# FUZZ: in a build with INTRO_FUZZ, also NAME_fuzz, the same compiled for libFuzzer, for
# the fuzzers to link.
# The library is static; a build that links the objects itself (the DOS program) sets
# INTRO_LIBRARY_TYPE to OBJECT.
# Every build compiles C++20, with warnings on, and never contracts a multiply and an add
# into one instruction: the pictures are the same bytes whatever the compiler and the
# processor.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -ffp-contract=off)

get_filename_component(INTRO_WALL ${CMAKE_CURRENT_LIST_DIR}/../src/platform/interface/forbidden_symbols.h ABSOLUTE)
if(NOT INTRO_LIBRARY_TYPE)
  set(INTRO_LIBRARY_TYPE STATIC)
endif()
set(INTRO_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined)
set(INTRO_FUZZER_FLAGS -fsanitize=fuzzer,address,undefined)

function(intro_library name)
  cmake_parse_arguments(L "WALL;FUZZ" "" "SOURCES;LINKS;OPTIONS" ${ARGN})
  set(names ${name})
  if(L_FUZZ AND INTRO_FUZZ)
    list(APPEND names ${name}_fuzz)
  endif()
  foreach(library IN LISTS names)
    add_library(${library} ${INTRO_LIBRARY_TYPE} ${L_SOURCES})
    target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${library} PUBLIC ${L_LINKS})
    target_compile_options(${library} PRIVATE ${L_OPTIONS})
    if(L_WALL)
      target_compile_options(${library} PRIVATE "SHELL:-include ${INTRO_WALL}")
    endif()
  endforeach()
  if(L_FUZZ AND INTRO_FUZZ)
    target_compile_options(${name}_fuzz PRIVATE ${INTRO_FUZZ_FLAGS})
  endif()
endfunction()

# intro_fuzzer(NAME SOURCES files... LIBS libraries...): a libFuzzer program (a build
# with INTRO_FUZZ, by clang) of SOURCES, linking LIBS, with the sanitizers of the _fuzz
# libraries.
function(intro_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE ${INTRO_FUZZER_FLAGS})
  target_link_options(${name} PRIVATE ${INTRO_FUZZER_FLAGS})
endfunction()
