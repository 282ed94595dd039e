# The window display: the emulated PC's screen through SDL2.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)

add_library(window_display STATIC
  src/host/window/renderer_presenter.cpp
  src/host/window/sdl_screen.cpp
  src/host/window/sharp_pass.cpp
  src/host/window/texture_painter.cpp
  src/host/window/window_display.cpp)
target_include_directories(window_display PUBLIC src/host/window)
target_link_libraries(window_display PUBLIC host raster PkgConfig::SDL2)
target_compile_options(window_display PRIVATE -O3)
target_link_libraries(intro PRIVATE window_display)

intro_test(window_tests SOURCES tests/window_test.cpp LIBS window_display)
add_dependencies(window_tests intro)

add_executable(window_bench bench/window_bench.cpp)
target_link_libraries(window_bench PRIVATE window_display benchmark::benchmark)
