# The window display: the emulated PC's screen through SDL2, in a module of its own,
# window.so, that the program loads only when a window is wanted
# (src/host/window/window_module.h). The program links no SDL2.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)

# Where the module is installed, and so where an installed program (one in a folder
# named as the installed one, bin) looks for it, relative to itself: the program's
# private folder of modules, /usr/lib/<multiarch>/talmora-intro/ in the Debian package
# (lib/talmora-intro/ under another prefix). Anywhere else, as in the build tree, it is
# beside the program.
set(INTRO_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/${INTRO_PROGRAM})
set(INTRO_WINDOW_MODULE window.so)
file(RELATIVE_PATH window_module_from_program /${CMAKE_INSTALL_BINDIR} /${INTRO_MODULE_DIR}/${INTRO_WINDOW_MODULE})
get_filename_component(installed_program_folder ${CMAKE_INSTALL_BINDIR} NAME)

# The display's code, compiled once: into the module, and into a static library for its
# tests and bench. Its host functions are the program's own (exported to the module);
# its own are hidden, so that the module's calls to them stay in the module.
add_library(window_objects OBJECT
  src/host/window/module_display.cpp
  src/host/window/renderer_presenter.cpp
  src/host/window/sdl_screen.cpp
  src/host/window/sharp_pass.cpp
  src/host/present/texture_painter.cpp
  src/host/window/window_display.cpp
  ${WINDOW_ICON_TABLE})
set_target_properties(window_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(window_objects PUBLIC src/host/window
  $<TARGET_PROPERTY:host,INTERFACE_INCLUDE_DIRECTORIES> $<TARGET_PROPERTY:raster,INTERFACE_INCLUDE_DIRECTORIES>
  $<TARGET_PROPERTY:present,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(window_objects PUBLIC $<TARGET_PROPERTY:host,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(window_objects PUBLIC PkgConfig::SDL2)
target_compile_options(window_objects PRIVATE -O3)

add_library(window_display STATIC)
target_link_libraries(window_display PUBLIC window_objects host raster present)

add_library(intro_window MODULE src/host/window/window_module.cpp)
target_link_libraries(intro_window PRIVATE window_objects)
set_target_properties(intro_window PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${INTRO_WINDOW_MODULE}
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

target_sources(intro PRIVATE src/host/window/window_loader.cpp src/host/window/module_display.cpp)
target_include_directories(intro PRIVATE src/host/window)
target_compile_definitions(intro PRIVATE INTRO_WINDOW_MODULE_FROM_PROGRAM="${window_module_from_program}"
  INTRO_INSTALLED_PROGRAM_FOLDER="${installed_program_folder}")
target_link_libraries(intro PRIVATE raster present ${CMAKE_DL_LIBS})
# The module calls the host in the program: the program exports that and nothing else.
set(program_exports ${CMAKE_SOURCE_DIR}/src/host/window/program_exports.list)
target_link_options(intro PRIVATE "LINKER:--dynamic-list=${program_exports}")
set_property(TARGET intro APPEND PROPERTY LINK_DEPENDS ${program_exports})
add_dependencies(intro intro_window)  # building the program builds its window too

if(INTRO_TESTS)
  # The startup tests copy the program and its module, and look where the program looks.
  target_compile_definitions(startup_tests PRIVATE $<TARGET_PROPERTY:host,INTERFACE_COMPILE_DEFINITIONS>
    INTRO_WINDOW_MODULE="${INTRO_WINDOW_MODULE}" INTRO_WINDOW_MODULE_FROM_PROGRAM="${window_module_from_program}"
    INTRO_INSTALLED_PROGRAM_FOLDER="${installed_program_folder}")
  # ... and a module of another version, in other-version/ of the build tree.
  add_library(other_version_window MODULE tests/other_version_window.cpp)
  target_include_directories(other_version_window PRIVATE src/host/window
    $<TARGET_PROPERTY:host,INTERFACE_INCLUDE_DIRECTORIES> $<TARGET_PROPERTY:present,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(other_version_window PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${INTRO_WINDOW_MODULE}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/other-version CXX_VISIBILITY_PRESET hidden)
  add_dependencies(startup_tests other_version_window)
  # The window tests play a desktop that closes the program's window (tests/x_window.h):
  # the window on SDL's offscreen driver in the test's process; its OpenGL pass, and the
  # program's window, on an Xvfb server of the test's own.
  find_package(X11 REQUIRED)
  intro_test(window_tests SOURCES tests/window_test.cpp tests/x_window.cpp LIBS window_display X11::X11)
  intro_tests(window_tests FILTER "WindowTest.*" LABELS unit)
  intro_tests(window_tests FILTER "SharpPassTest.*:CrtPassTest.*:WindowCommandLine.*" LABELS e2e PROCESSORS 2)
  intro_tests(window_tests FILTER "ProgramWindowTest.*" LABELS e2e realtime PROCESSORS 2)
  add_dependencies(window_tests intro)
endif()

if(INTRO_BENCH)
  add_executable(window_bench bench/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE window_display benchmark::benchmark)
endif()
