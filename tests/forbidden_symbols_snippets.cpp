// One small piece of code per case, chosen with -DCASE_<name>; forbidden_symbols_check.cmake
// compiles each with and without the wall. Every case but `ordinary` is valid C++ that
// reaches a host service; `ordinary` is the kind of code the intro is made of.
#if defined(CASE_ordinary)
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

// Has to compile with the wall as well as without it. The row becomes 16 down to 1, then its first
// four bytes are overwritten from the bitmap, so row[0] is a bitmap byte while the maximum is
// still at least 12.
int Ordinary(platform::Pc& pc) {
  intro::IntroSequence sequence(pc);
  std::array<uint8_t, 16> row{};
  std::iota(row.begin(), row.end(), uint8_t{1});
  std::reverse(row.begin(), row.end());
  std::memcpy(row.data(), render::kLogoBitmap, 4);
  std::vector<double> waves;
  for (int i = 0; i < 4; ++i) waves.push_back(std::sin(i / 41.0));
  // A uint8_t prints as at most 255, three digits and the terminator, so eight bytes are enough.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%d", row[0]);  // formatting in memory is no host I/O
  // A duration is plain arithmetic and reads no clock: the count is 5, so time_us is 1.
  const Timing timing{std::chrono::microseconds(5).count() > 0 ? 1u : 0u, 0};
  return static_cast<int>(std::string(digits).size() + timing.time_us + *std::max_element(row.begin(), row.end()));
}
#elif defined(CASE_printf)
#include <cstdio>
void F() { std::printf("hello\n"); }
#elif defined(CASE_puts)
#include <stdio.h>
void F() { ::puts("hello"); }
#elif defined(CASE_fopen)
#include <cstdio>
void F() { auto* file = std::fopen("x", "r"); (void)file; }
#elif defined(CASE_stdout)
#include <cstdio>
// Nothing is called here; naming the stream is already the reach to the host.
void* F() { return stdout; }
#elif defined(CASE_cout)
#include <iostream>
void F() { std::cout << "hello\n"; }
#elif defined(CASE_ofstream)
#include <fstream>
// The constructor alone opens the file, so no write is needed.
void F() { std::ofstream file("x"); }
#elif defined(CASE_time)
#include <ctime>
long F() { return static_cast<long>(std::time(nullptr)); }
#elif defined(CASE_clock)
#include <ctime>
long F() { return static_cast<long>(std::clock()); }
#elif defined(CASE_steady_clock)
#include <chrono>
auto F() { return std::chrono::steady_clock::now(); }
#elif defined(CASE_system_clock)
#include <chrono>
auto F() { return std::chrono::system_clock::now(); }
#elif defined(CASE_high_resolution_clock)
#include <chrono>
// Standard libraries may make this clock an alias of one of the two above.
auto F() { return std::chrono::high_resolution_clock::now(); }
#elif defined(CASE_sleep_for)
#include <chrono>
#include <thread>
void F() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
#elif defined(CASE_sleep)
#include <unistd.h>
void F() { sleep(1); }
#elif defined(CASE_thread)
#include <thread>
// The join is needed: destroying a thread that is still joinable ends the program through
// std::terminate.
void F() { std::thread([] {}).join(); }
#elif defined(CASE_getenv)
#include <cstdlib>
const char* F() { return std::getenv("HOME"); }
#elif defined(CASE_setenv)
#include <stdlib.h>
int F() { return setenv("A", "B", 1); }
#elif defined(CASE_exit)
#include <cstdlib>
void F() { std::exit(0); }
#elif defined(CASE_abort)
#include <cstdlib>
void F() { std::abort(); }
#elif defined(CASE_atexit)
#include <cstdlib>
void G() {}
// Registers G to run at a normal exit, so G needs no body.
int F() { return std::atexit(G); }
#elif defined(CASE_quick_exit)
#include <cstdlib>
// Skips the atexit handlers and static destructors that std::exit runs.
void F() { std::quick_exit(1); }
#elif defined(CASE_system)
#include <cstdlib>
int F() { return std::system("true"); }
#elif defined(CASE_signal)
#include <csignal>
void F() { std::signal(SIGINT, SIG_IGN); }
#elif defined(CASE_raise)
#include <csignal>
int F() { return std::raise(SIGINT); }
#else
#error "no CASE_<name> given"
#endif
