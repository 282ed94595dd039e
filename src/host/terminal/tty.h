// The controlling terminal, opened as /dev/tty so that the show reaches the screen when
// standard output goes to a file.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "fit.h"
#include "status.h"

namespace terminal {

class Tty {
 public:
  // Opens /dev/tty into `tty`. Fails, naming the path and the reason, when the process
  // has no controlling terminal.
  static host::Status Open(std::unique_ptr<Tty>& tty);
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  int fd() const { return fd_; }

  // The size in cells (80x24 when the terminal does not tell), and a cell's size in
  // pixels when the terminal tells its size in pixels.
  present::TerminalSize Size() const;

  // Turns input echo off and reads the input as it comes, not a line at a time (a read
  // returns at once), so that the terminal's answers can be read as they come; Ctrl-C and
  // the other signal keys still signal. The modes as they were before the first call are
  // kept for RestoreModes; another call makes it quiet again over whatever happened
  // meanwhile.
  void Quiet();
  // Puts the kept modes back (a no-op when Quiet changed nothing).
  void RestoreModes();
  // The modes RestoreModes puts back, or null when nothing is to be put back.
  const termios* saved_modes() const { return modes_changed_ ? &saved_ : nullptr; }

  // Writes what it can of `bytes` and drops it from the front. Succeeds once all is
  // written; a failure carries the errno that stopped it (EINTR when an end signal came,
  // even after part of it was written).
  host::Status Write(std::string_view& bytes);
  // Waits until everything written has gone to the terminal.
  void Drain();
  // Reads what the terminal has sent, without waiting, into `bytes` (cleared first).
  void ReadWaiting(std::string& bytes);

 private:
  explicit Tty(int fd) : fd_(fd) {}

  int fd_;
  termios saved_{};
  bool modes_changed_ = false;
};

}  // namespace terminal
