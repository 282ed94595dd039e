// The controlling terminal, opened as /dev/tty so that the show reaches the screen when
// standard output goes to a file.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace terminal {

class Tty {
 public:
  // Opens /dev/tty. Returns null, with `error` naming the path and the reason, when the
  // process has no controlling terminal.
  static std::unique_ptr<Tty> Open(std::string& error);
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  int fd() const { return fd_; }

  // The size in cells, or 80x24 when the terminal does not tell.
  void Size(int& columns, int& rows) const;

  // Turns input echo off. The modes as they were before the first call are kept for
  // RestoreModes; another call puts echo off again over whatever happened meanwhile.
  void EchoOff();
  // Puts the kept modes back (a no-op when EchoOff changed nothing).
  void RestoreModes();
  // The modes RestoreModes puts back, or null when nothing is to be put back.
  const termios* saved_modes() const { return modes_changed_ ? &saved_ : nullptr; }

  // Writes what it can of `bytes` and drops it from the front. Returns 0 once all is
  // written, else the errno that stopped it (EINTR when a signal came first).
  int Write(std::string_view& bytes);
  // Waits until everything written has gone to the terminal.
  void Drain();

 private:
  explicit Tty(int fd) : fd_(fd) {}

  int fd_;
  termios saved_{};
  bool modes_changed_ = false;
};

}  // namespace terminal
