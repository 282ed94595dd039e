// The program (INTRO_PROGRAM, talmora-intro): plays the intro on a small emulated PC,
// shown in a window, in the terminal, or recorded; or headless, with only the closing
// message on standard output.
#pragma once

namespace terminal {
class PictureWatch;
}

namespace host {

// What a build of the program may watch that the program itself does not: the tests'
// seams (tests/terminal_stops.cpp).
struct Seams {
  terminal::PictureWatch* terminal_watch = nullptr;
};

// The whole program, from its command line; returns the process's exit code.
int RunProgram(int argc, char** argv, const Seams& seams = {});

}  // namespace host
