// The wall between the intro and the host it happens to be compiled on. CMake
// force-includes this header (-include) into every file of the intro's own libraries
// (render, console, show), ahead of everything else. From then on a use of the host's
// standard I/O, files, clock, sleep, threads, environment, process ending or signals is a
// compile error that names the service and says why: the intro reaches its PC only
// through the interface in this directory, so the show it draws is the same on every
// machine.
//
// Each service becomes a macro that raises the error (#pragma GCC error, which GCC and
// clang both know) and then puts the name back, so the compiler reports the wall's reason
// once and nothing else. A function is walled off where it is called, `name(`; a type or
// an object wherever it is named.
//
// The standard headers that declare these names, and those that name them in their own
// code (the C library, the clocks, the threads and locks that wait on them), are read here
// first, before any name is walled off: their include guards make every later #include of
// them a no-op, so <algorithm> pulling in <cstdlib>, or libc++'s containers pulling in its
// locks, still compile. The headers that exist for walled-off services alone (<iostream>,
// <fstream>, <future>, <barrier>) are not read here, and an #include of one fails at its
// first walled-off name.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <iosfwd>
#include <mutex>
#include <shared_mutex>
#include <thread>

#define INTRO_WALL_STRING_(...) #__VA_ARGS__
#define INTRO_WALL_PRAGMA_(...) _Pragma(INTRO_WALL_STRING_(GCC error __VA_ARGS__))
// The message for host service `name` of kind `what`; no apostrophes in `what`, it is
// turned into a string token by token.
#define INTRO_WALL_(name, what)                                                   \
  INTRO_WALL_PRAGMA_(INTRO_WALL_STRING_(name is walled off from the intro (what): \
                                        it reaches its PC only through src/platform/interface))

// Standard I/O: the intro writes through DOS (int 21h function 40h), never to the host.
#define printf(...) INTRO_WALL_(printf, host standard I/O) printf(__VA_ARGS__)
#define fprintf(...) INTRO_WALL_(fprintf, host standard I/O) fprintf(__VA_ARGS__)
#define vprintf(...) INTRO_WALL_(vprintf, host standard I/O) vprintf(__VA_ARGS__)
#define vfprintf(...) INTRO_WALL_(vfprintf, host standard I/O) vfprintf(__VA_ARGS__)
#define puts(...) INTRO_WALL_(puts, host standard I/O) puts(__VA_ARGS__)
#define fputs(...) INTRO_WALL_(fputs, host standard I/O) fputs(__VA_ARGS__)
#undef putchar
#define putchar(...) INTRO_WALL_(putchar, host standard I/O) putchar(__VA_ARGS__)
#undef putc
#define putc(...) INTRO_WALL_(putc, host standard I/O) putc(__VA_ARGS__)
#define fputc(...) INTRO_WALL_(fputc, host standard I/O) fputc(__VA_ARGS__)
#define fwrite(...) INTRO_WALL_(fwrite, host standard I/O) fwrite(__VA_ARGS__)
#define fflush(...) INTRO_WALL_(fflush, host standard I/O) fflush(__VA_ARGS__)
#define perror(...) INTRO_WALL_(perror, host standard I/O) perror(__VA_ARGS__)
#define fopen(...) INTRO_WALL_(fopen, host files) fopen(__VA_ARGS__)
#define freopen(...) INTRO_WALL_(freopen, host files) freopen(__VA_ARGS__)
#define fclose(...) INTRO_WALL_(fclose, host files) fclose(__VA_ARGS__)
#define fread(...) INTRO_WALL_(fread, host files) fread(__VA_ARGS__)
#define fgets(...) INTRO_WALL_(fgets, host files) fgets(__VA_ARGS__)
#define fgetc(...) INTRO_WALL_(fgetc, host files) fgetc(__VA_ARGS__)
#undef getc
#define getc(...) INTRO_WALL_(getc, host files) getc(__VA_ARGS__)
#undef getchar
#define getchar(...) INTRO_WALL_(getchar, host standard I/O) getchar(__VA_ARGS__)
#define scanf(...) INTRO_WALL_(scanf, host standard I/O) scanf(__VA_ARGS__)
#define fscanf(...) INTRO_WALL_(fscanf, host files) fscanf(__VA_ARGS__)
#define FILE INTRO_WALL_(FILE, host files) FILE
#undef stdin
#define stdin INTRO_WALL_(stdin, host standard I/O) stdin
#undef stdout
#define stdout INTRO_WALL_(stdout, host standard I/O) stdout
#undef stderr
#define stderr INTRO_WALL_(stderr, host standard I/O) stderr
#define cin INTRO_WALL_(cin, host standard I/O) cin
#define cout INTRO_WALL_(cout, host standard I/O) cout
#define cerr INTRO_WALL_(cerr, host standard I/O) cerr
#define clog INTRO_WALL_(clog, host standard I/O) clog
#define wcout INTRO_WALL_(wcout, host standard I/O) wcout
#define wcerr INTRO_WALL_(wcerr, host standard I/O) wcerr
#define ifstream INTRO_WALL_(ifstream, host files) ifstream
#define ofstream INTRO_WALL_(ofstream, host files) ofstream
#define fstream INTRO_WALL_(fstream, host files) fstream

// The clock and sleeping: the intro's only time is the BIOS wait (int 15h function 86h).
#define time(...) INTRO_WALL_(time, host clock) time(__VA_ARGS__)
#define clock(...) INTRO_WALL_(clock, host clock) clock(__VA_ARGS__)
#define timespec_get(...) INTRO_WALL_(timespec_get, host clock) timespec_get(__VA_ARGS__)
#define clock_gettime(...) INTRO_WALL_(clock_gettime, host clock) clock_gettime(__VA_ARGS__)
#define gettimeofday(...) INTRO_WALL_(gettimeofday, host clock) gettimeofday(__VA_ARGS__)
#define localtime(...) INTRO_WALL_(localtime, host clock) localtime(__VA_ARGS__)
#define gmtime(...) INTRO_WALL_(gmtime, host clock) gmtime(__VA_ARGS__)
#define steady_clock INTRO_WALL_(steady_clock, host clock) steady_clock
#define system_clock INTRO_WALL_(system_clock, host clock) system_clock
#define high_resolution_clock INTRO_WALL_(high_resolution_clock, host clock) high_resolution_clock
#define file_clock INTRO_WALL_(file_clock, host clock) file_clock
#define utc_clock INTRO_WALL_(utc_clock, host clock) utc_clock
#define tai_clock INTRO_WALL_(tai_clock, host clock) tai_clock
#define gps_clock INTRO_WALL_(gps_clock, host clock) gps_clock
#define sleep(...) INTRO_WALL_(sleep, host sleep) sleep(__VA_ARGS__)
#define usleep(...) INTRO_WALL_(usleep, host sleep) usleep(__VA_ARGS__)
#define nanosleep(...) INTRO_WALL_(nanosleep, host sleep) nanosleep(__VA_ARGS__)
#define sleep_for(...) INTRO_WALL_(sleep_for, host sleep) sleep_for(__VA_ARGS__)
#define sleep_until(...) INTRO_WALL_(sleep_until, host sleep) sleep_until(__VA_ARGS__)

// Threads: the intro runs on one, the PC's.
#define thread INTRO_WALL_(thread, host threads) thread
#define jthread INTRO_WALL_(jthread, host threads) jthread
#define async(...) INTRO_WALL_(async, host threads) async(__VA_ARGS__)

// The environment: the intro takes no input of any kind.
#define getenv(...) INTRO_WALL_(getenv, host environment) getenv(__VA_ARGS__)
#define secure_getenv(...) INTRO_WALL_(secure_getenv, host environment) secure_getenv(__VA_ARGS__)
#define setenv(...) INTRO_WALL_(setenv, host environment) setenv(__VA_ARGS__)
#define unsetenv(...) INTRO_WALL_(unsetenv, host environment) unsetenv(__VA_ARGS__)
#define putenv(...) INTRO_WALL_(putenv, host environment) putenv(__VA_ARGS__)
#define environ INTRO_WALL_(environ, host environment) environ

// Ending the process and running other programs: the intro ends through DOS
// (int 21h function 4Ch), which puts the machine back in order first.
#define exit(...) INTRO_WALL_(exit, host process) exit(__VA_ARGS__)
#define _Exit(...) INTRO_WALL_(_Exit, host process) _Exit(__VA_ARGS__)
#define quick_exit(...) INTRO_WALL_(quick_exit, host process) quick_exit(__VA_ARGS__)
#define abort(...) INTRO_WALL_(abort, host process) abort(__VA_ARGS__)
#define atexit(...) INTRO_WALL_(atexit, host process) atexit(__VA_ARGS__)
#define at_quick_exit(...) INTRO_WALL_(at_quick_exit, host process) at_quick_exit(__VA_ARGS__)
#define system(...) INTRO_WALL_(system, host process) system(__VA_ARGS__)

// Signals: Ctrl-Break and Ctrl-C reach the intro as the PC raises them.
#define signal(...) INTRO_WALL_(signal, host signals) signal(__VA_ARGS__)
#define raise(...) INTRO_WALL_(raise, host signals) raise(__VA_ARGS__)
