# Recordings: --record FILE.gif|FILE.mp4|FILE.webm|FILE.mkv|DIR/ and --shot.

add_library(recorder STATIC
  src/host/record/gif_lzw.cpp
  src/host/record/gif_recording.cpp
  src/host/record/output_kinds.cpp
  src/host/record/png_directory.cpp
  src/host/record/png_writer.cpp
  src/host/record/progress.cpp
  src/host/record/recorder.cpp
  src/host/record/recording.cpp
  src/host/record/shots.cpp
  src/host/record/video_recording.cpp)
target_include_directories(recorder PUBLIC src/host/record)
# libpng is loaded when a picture is first written (png_writer.cpp), not linked: only
# its header is used here.
target_link_libraries(recorder PUBLIC host raster present PRIVATE ${CMAKE_DL_LIBS})
target_include_directories(recorder PRIVATE $<TARGET_PROPERTY:PNG::PNG,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(intro PRIVATE recorder)

if(INTRO_TESTS)
  # The tests read back what was written with libpng's and giflib's own readers.
  find_library(GIF_LIBRARY gif REQUIRED)
  find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
  intro_test(record_tests SOURCES tests/record_test.cpp tests/output_commit_test.cpp LIBS recorder PNG::PNG ${GIF_LIBRARY})
  intro_tests(record_tests FILTER "-RecordCommand.*" LABELS unit)
  intro_tests(record_tests FILTER "RecordCommand.*" LABELS e2e PROCESSORS 2)  # the program, and ffmpeg
  target_include_directories(record_tests PRIVATE ${GIF_INCLUDE_DIR})
  add_dependencies(record_tests intro)
endif()

if(INTRO_BENCH)
  add_executable(record_bench bench/record_bench.cpp)
  target_link_libraries(record_bench PRIVATE recorder benchmark::benchmark)
  add_dependencies(record_bench intro run_measured)  # it times the program itself
endif()
