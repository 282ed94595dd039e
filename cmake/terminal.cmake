# The terminal display: the show on the controlling terminal, as sixel images, kitty graphics
# or colour half blocks.
add_library(terminal_display STATIC
  src/host/terminal/escapes.cpp
  src/host/terminal/half_block_encoder.cpp
  src/host/terminal/shared_objects.cpp
  src/host/terminal/kitty_encoder.cpp
  src/host/terminal/sixel_band.cpp
  src/host/terminal/sixel_encoder.cpp
  src/host/terminal/sixel_registers.cpp
  src/host/terminal/sixel_syntax.cpp
  src/host/terminal/terminal_display.cpp
  src/host/terminal/terminal_query.cpp
  src/host/terminal/terminal_signals.cpp
  src/host/terminal/tty.cpp)
target_include_directories(terminal_display PUBLIC src/host/terminal)
# zlib is loaded when the kitty display first compresses (kitty_encoder.cpp), not linked.
target_link_libraries(terminal_display PUBLIC host raster present)
target_include_directories(terminal_display PRIVATE $<TARGET_PROPERTY:ZLIB::ZLIB,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(terminal_display PRIVATE -O3)
target_link_libraries(intro PRIVATE terminal_display)

if(NOT INTRO_TESTS AND NOT INTRO_BENCH)
  return()
endif()
# libsixel decodes sixel pictures for the tests and terminal_bench.
pkg_check_modules(LIBSIXEL REQUIRED IMPORTED_TARGET libsixel)
if(INTRO_BENCH)
  # With the program, which it runs on a pseudo-terminal of its own.
  add_executable(terminal_bench bench/terminal_bench.cpp src/host/window/window_loader.cpp src/host/window/module_display.cpp)
  target_link_libraries(terminal_bench PRIVATE terminal_display command_line PkgConfig::LIBSIXEL ZLIB::ZLIB ${CMAKE_DL_LIBS} util)
  target_compile_definitions(terminal_bench PRIVATE INTRO_WINDOW_MODULE_FROM_PROGRAM="${window_module_from_program}"
    INTRO_INSTALLED_PROGRAM_FOLDER="${installed_program_folder}")
endif()
if(NOT INTRO_TESTS)
  return()
endif()

# The program with a watch of the tests' own on its terminal display, which stops it at
# chosen frames (tests/terminal_stops.cpp); beside the program, as intro_stops.
add_executable(intro_stops tests/terminal_stops.cpp src/host/window/window_loader.cpp src/host/window/module_display.cpp)
target_link_libraries(intro_stops PRIVATE command_line ${CMAKE_DL_LIBS})
target_compile_definitions(intro_stops PRIVATE INTRO_WINDOW_MODULE_FROM_PROGRAM="${window_module_from_program}"
  INTRO_INSTALLED_PROGRAM_FOLDER="${installed_program_folder}")

intro_test(terminal_tests SOURCES tests/terminal_test.cpp LIBS terminal_display)
intro_tests(terminal_tests FILTER "-TerminalDisplayTest.*" LABELS unit)
intro_tests(terminal_tests FILTER "TerminalDisplayTest.*" LABELS e2e)
add_dependencies(terminal_tests intro)
# The show in a tmux pane, on a tmux server of the test's own, at the clock's pace.
intro_test(terminal_tmux_tests SOURCES tests/terminal_tmux_test.cpp LIBS show LABELS e2e realtime PROCESSORS 2
  TIMEOUT 600)
add_dependencies(terminal_tmux_tests intro)
# The sixel and kitty encoders, against libsixel's decoder and zlib; and the program on
# a pseudo-terminal the test plays, which answers its query as it comes.
intro_test(terminal_graphics_tests SOURCES tests/terminal_graphics_test.cpp LIBS terminal_display PkgConfig::LIBSIXEL ZLIB::ZLIB)
intro_tests(terminal_graphics_tests FILTER "-TerminalDetectionTest.*:TerminalRunTest.*:TerminalRelayTest.*" LABELS unit)
intro_tests(terminal_graphics_tests FILTER "TerminalDetectionTest.*:TerminalRunTest.*" LABELS e2e realtime)
# Three runs at once, each the program and a relay of the test's own.
intro_tests(terminal_graphics_tests FILTER "TerminalRelayTest.*" LABELS e2e realtime PROCESSORS 3)
add_dependencies(terminal_graphics_tests intro intro_stops)
target_include_directories(terminal_graphics_tests PRIVATE tests)
# The show in xterm and mlterm (sixel) and kitty, each on an Xvfb server of the test's
# own: the server, the terminal (kitty drawing with llvmpipe) and the program.
intro_test(terminal_screen_tests SOURCES tests/terminal_screen_test.cpp LIBS terminal_display show
  LABELS e2e realtime PROCESSORS 3 TIMEOUT 900)
add_dependencies(terminal_screen_tests intro intro_stops)
target_include_directories(terminal_screen_tests PRIVATE tests)
