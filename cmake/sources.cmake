# The intro's sources, listed once: the native build (CMakeLists.txt), the web page's
# emscripten build (src/host/web) and the fuzz build (tests/) all include this file.
get_filename_component(INTRO_SRC ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)

# The emulated PC.
set(INTRO_PLATFORM_SOURCES
  ${INTRO_SRC}/platform/ansi_screen.cpp
  ${INTRO_SRC}/platform/cp437.cpp
  ${INTRO_SRC}/platform/emulated_pc.cpp
  ${INTRO_SRC}/platform/start_screen.cpp
  ${INTRO_SRC}/platform/host_output.cpp
  ${INTRO_SRC}/platform/vga_palettes.cpp)

# The intro's own code, each part behind the wall (INTRO_WALL, force-included): the
# frame buffer and its drawing (with the logo table the build makes), the console, the
# show.
set(INTRO_RENDER_SOURCES
  ${INTRO_SRC}/render/frame_buffer.cpp
  ${INTRO_SRC}/render/plasma.cpp
  ${INTRO_SRC}/render/scale_blit.cpp)
set(INTRO_CONSOLE_SOURCES
  ${INTRO_SRC}/console/break_guard.cpp
  ${INTRO_SRC}/console/fader.cpp
  ${INTRO_SRC}/console/text_screen.cpp)
set(INTRO_SHOW_SOURCES
  ${INTRO_SRC}/intro/intro_sequence.cpp)
set(INTRO_OWN_SOURCES ${INTRO_RENDER_SOURCES} ${INTRO_CONSOLE_SOURCES} ${INTRO_SHOW_SOURCES})
set(INTRO_WALL ${INTRO_SRC}/platform/interface/forbidden_symbols.h)
# Where the intro's own code and the PC's insides find their headers.
set(INTRO_OWN_INCLUDES ${INTRO_SRC}/platform/interface ${INTRO_SRC}/render ${INTRO_SRC}/console ${INTRO_SRC}/intro)

# What every host has: the machine run and its pictures copied; then what the program
# adds (its files, signals and the trace).
set(INTRO_MACHINE_SOURCES
  ${INTRO_SRC}/host/run.cpp
  ${INTRO_SRC}/host/picture_copy.cpp)
# The program's files (--trace, --record, --shot): the file system under them, which file
# each reaches, a file, a folder, and their commit.
set(INTRO_OUTPUT_SOURCES
  ${INTRO_SRC}/host/atomic_file.cpp
  ${INTRO_SRC}/host/atomic_folder.cpp
  ${INTRO_SRC}/host/file_system.cpp
  ${INTRO_SRC}/host/output_commit.cpp
  ${INTRO_SRC}/host/output_identity.cpp)
set(INTRO_HOST_SOURCES
  ${INTRO_MACHINE_SOURCES}
  ${INTRO_OUTPUT_SOURCES}
  ${INTRO_SRC}/host/crc32.cpp
  ${INTRO_SRC}/host/end_signals.cpp
  ${INTRO_SRC}/host/file_names.cpp
  ${INTRO_SRC}/host/screen_file.cpp
  ${INTRO_SRC}/host/status.cpp
  ${INTRO_SRC}/host/trace.cpp)

# The VGA picture as pixels (with the font table the build makes).
set(INTRO_RASTER_SOURCES ${INTRO_SRC}/host/raster/vga_raster.cpp)
# How pictures reach every screen: where they go on it, and when it draws them.
set(INTRO_PRESENT_SOURCES
  ${INTRO_SRC}/host/present/crt.cpp
  ${INTRO_SRC}/host/present/fit.cpp
  ${INTRO_SRC}/host/present/pacer.cpp)
