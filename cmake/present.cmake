# How pictures reach every screen (src/host/present): where a picture goes on the window,
# the page, a terminal or a recording, and the pacer that says when each draws it. The
# window's painter and the shader it shares with the page live there too; the painter is
# compiled into the window module (cmake/window.cmake).
add_library(present STATIC ${INTRO_PRESENT_SOURCES})
target_include_directories(present PUBLIC src/host/present)
target_link_libraries(present PUBLIC host raster)
target_compile_options(present PRIVATE -O3)
# The CRT look's rows are vector code only where a comparison need not keep the floating
# point exceptions no part of the program looks at.
set_source_files_properties(${INTRO_SRC}/host/present/crt.cpp PROPERTIES COMPILE_OPTIONS -fno-trapping-math)

if(INTRO_TESTS)
  intro_test(present_tests SOURCES tests/present_test.cpp tests/crt_test.cpp LIBS present LABELS unit)
  # The CRT look drawn on the CPU, for the web page's tests (tests/web/page_test.js).
  add_executable(crt_picture tests/support/crt_picture.cpp)
  target_link_libraries(crt_picture PRIVATE present)
endif()

if(INTRO_BENCH)
  # The CRT look drawn on the CPU, a recording's frame at 2880x2160, beside its floors.
  add_executable(crt_bench bench/crt_bench.cpp)
  target_link_libraries(crt_bench PRIVATE present benchmark::benchmark)
endif()
