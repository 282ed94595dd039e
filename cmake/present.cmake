# How pictures reach every screen (src/host/present): where a picture goes on the window,
# the page, a terminal or a recording, and the pacer that says when each draws it. The
# window's painter and the shader it shares with the page live there too; the painter is
# compiled into the window module (cmake/window.cmake).
add_library(present STATIC ${INTRO_PRESENT_SOURCES})
target_include_directories(present PUBLIC src/host/present)
target_link_libraries(present PUBLIC host raster)
target_compile_options(present PRIVATE -O3)

if(INTRO_TESTS)
  intro_test(present_tests SOURCES tests/present_test.cpp tests/crt_test.cpp LIBS present LABELS unit)
endif()
