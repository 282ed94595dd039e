# The build's options, declared once.
option(INTRO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The sanitizer build leaves the page and the DOS program out.
if(INTRO_SANITIZE)
  set(INTRO_WEB_DEFAULT OFF)
else()
  set(INTRO_WEB_DEFAULT ON)
endif()
option(INTRO_WEB "Build the web page and run its tests in chromium and firefox-esr" ${INTRO_WEB_DEFAULT})
option(INTRO_DOS "Build the DOS program and run its tests in DOSBox and Bochs" ${INTRO_WEB_DEFAULT})
option(INTRO_FUZZ "Build the libFuzzer target ansi_fuzz (needs clang)" OFF)
# The tests and the benchmarks, and what only they need (GoogleTest, Google Benchmark,
# giflib, libsixel, Xlib, npm and the browsers): a build of the program alone, as
# ./play.sh and the Debian package make it, leaves them out.
option(INTRO_TESTS "Build the tests and register them with CTest" ON)
option(INTRO_BENCH "Build the benchmarks" ON)
