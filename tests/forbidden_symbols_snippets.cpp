// The compile-time wall's cases; forbidden_symbols_check.cmake compiles this file.
// With -DORDINARY, the kind of code the intro is made of: it compiles behind the wall
// without a warning. Otherwise every use of a host service the wall keeps out, each
// valid C++ (the file compiles without the wall) and marked with the error the wall
// gives for it: the name and the service.
#if defined(ORDINARY)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "intro_sequence.h"
#include "logo.h"

// Both members share a prefix with walled-off names without being them, so a wall that matched on
// prefixes would wrongly reject this case.
struct Timing {
  unsigned time_us = 0, sleep_ms = 0;  // names that merely begin like walled-off ones
};

int Ordinary(platform::Pc& pc) {
  intro::IntroSequence sequence(pc);
  std::array<uint8_t, 16> row{};
  std::iota(row.begin(), row.end(), uint8_t{1});
  std::reverse(row.begin(), row.end());
  std::memcpy(row.data(), render::kLogoBitmap, 4);
  std::vector<double> waves;
  for (int i = 0; i < 4; ++i) waves.push_back(std::sin(i / 41.0));
  char digits[8];
  std::snprintf(digits, sizeof digits, "%d", row[0]);  // formatting in memory is no host I/O
  const Timing timing{std::chrono::microseconds(5).count() > 0 ? 1u : 0u, 0};
  return static_cast<int>(std::string(digits).size() + timing.time_us + *std::max_element(row.begin(), row.end()));
}
#else
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <thread>

namespace walled {
void G() {}

void Printf() { std::printf("hello\n"); }                                // walled: printf (host standard I/O)
void Puts() { ::puts("hello"); }                                         // walled: puts (host standard I/O)
void Fopen() { auto* file = std::fopen("x", "r"); (void)file; }          // walled: fopen (host files)
void* Stdout() { return stdout; }                                        // walled: stdout (host standard I/O)
void Cout() { std::cout << "hello\n"; }                                  // walled: cout (host standard I/O)
void Ofstream() { std::ofstream file("x"); }                             // walled: ofstream (host files)
long Time() { return static_cast<long>(std::time(nullptr)); }            // walled: time (host clock)
long Clock() { return static_cast<long>(std::clock()); }                 // walled: clock (host clock)
auto Steady() { return std::chrono::steady_clock::now(); }               // walled: steady_clock (host clock)
auto System() { return std::chrono::system_clock::now(); }               // walled: system_clock (host clock)
auto High() { return std::chrono::high_resolution_clock::now(); }        // walled: high_resolution_clock (host clock)
void SleepFor() { std::this_thread::sleep_for(std::chrono::seconds(1)); }  // walled: sleep_for (host sleep)
void Sleep() { sleep(1); }                                               // walled: sleep (host sleep)
void Thread() { std::thread([] {}).join(); }                             // walled: thread (host threads)
const char* Getenv() { return std::getenv("HOME"); }                     // walled: getenv (host environment)
int Setenv() { return setenv("A", "B", 1); }                             // walled: setenv (host environment)
void Exit() { std::exit(0); }                                            // walled: exit (host process)
void Abort() { std::abort(); }                                           // walled: abort (host process)
int Atexit() { return std::atexit(G); }                                  // walled: atexit (host process)
void QuickExit() { std::quick_exit(1); }                                 // walled: quick_exit (host process)
int Run() { return std::system("true"); }                                // walled: system (host process)
void Signal() { std::signal(SIGINT, SIG_IGN); }                          // walled: signal (host signals)
int Raise() { return std::raise(SIGINT); }                               // walled: raise (host signals)
}  // namespace walled
#endif
