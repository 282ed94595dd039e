// The signals that concern the terminal while the show is on it. Their handlers only note
// what came (and, on a crash, give the terminal back); the display acts on the notes at
// its next picture, or sooner while it waits for one.
#pragma once

#include <termios.h>

#include <string_view>

namespace terminal {

class TerminalSignals {
 public:
  TerminalSignals() = default;
  ~TerminalSignals() { Uninstall(); }
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Takes SIGTSTP, SIGCONT, SIGWINCH and the crash signals, and sees that the end signals
  // are caught (end_signals.h, for the whole process); `tty_fd` is where a crash writes
  // the terminal's restoration. One at a time.
  void Install(int tty_fd);
  // Puts the handlers that were there before back (the end signals stay caught), and
  // forgets what came.
  void Uninstall();

  // What a crash must give back: the modes to put back (null: none), and whether the
  // alternate screen is taken. `modes` must stay valid until changed or Uninstall.
  void SetSavedModes(const termios* modes);
  void SetScreenTaken(bool taken);
  // What a crash sends to give the screen back when it is taken (kGiveBackSequence
  // until set); `bytes` must stay valid until changed or Uninstall.
  void SetGiveBack(std::string_view bytes);

  // What came since the last look (SIGTERM, SIGHUP and SIGQUIT: end_signals.h).
  bool TakeSuspend();  // SIGTSTP
  bool TakeResume();   // SIGCONT
  bool TakeResize();   // SIGWINCH

  // Stops the process as SIGTSTP would have; returns once it is continued.
  void StopProcess();

  // Sleeps up to `ms` milliseconds, less when a signal comes.
  static void Nap(int ms);

 private:
  bool installed_ = false;
};

// What gives the terminal back, in any state the show left it in: ends a synchronized
// update, leaves the alternate screen (the cursor returns where it was), resets the
// colours, shows the cursor, and goes to column 1.
inline constexpr char kGiveBackSequence[] = "\x1b[?2026l\x1b[?1049l\x1b[0m\x1b[?25h\r";

}  // namespace terminal
