// The signals that concern the terminal while the show is on it, and the giving back of
// the terminal on every way out. The handlers only note what came; the display acts on
// the notes at its next picture, or sooner while it waits for one. A signal that ends
// the process by default (a crash, SIGUSR1, SIGALRM, ...) gives the terminal back first
// and then takes its course.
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

  // Takes SIGTSTP, SIGCONT, SIGWINCH and every signal whose default ends the process
  // (but those the process was started with ignored), and sees that the end signals are
  // caught (end_signals.h, for the whole process); `tty_fd` is the terminal given back.
  // SIGINT is an end signal too until the program takes it (the emulated PC's Ctrl-C once
  // the run is on). One at a time; before anything is sent to the terminal, so that it is
  // given back from the first byte.
  void Install(int tty_fd);
  // Puts the handlers that were there before back (the end signals stay caught), and
  // forgets what came and what to give back.
  void Uninstall();

  // What giving the terminal back takes, kept where a signal handler finds it: the bytes
  // that undo what the show did to the screen (the alternate screen left, the cursor
  // shown, and whatever else a way of drawing needs undone; empty: nothing to send), and
  // the modes to put back (null: none). What they point to must stay valid until they
  // are set again or Uninstall.
  void SetGiveBackBytes(std::string_view bytes);
  void SetSavedModes(const termios* modes);
  // How many device attributes asked of the terminal are not answered yet: giving the
  // terminal back reads their answers first, so that none is typed at the prompt.
  static void SetUnanswered(int count);

  // Gives the terminal back now, whatever state it is in, and forgets what it gave back:
  // output stopped by Ctrl-S is started again, the bytes are sent with a bounded wait
  // (a terminal that takes nothing holds the process up for at most kGiveBackMs), the
  // answers still owed are read and dropped (waited for as long again at most), then the
  // modes are put back; the shared-memory objects made are removed. Safe in a signal
  // handler.
  static void GiveBack();
  static constexpr int kGiveBackMs = 1000;

  // What came since the last look (SIGTERM, SIGHUP and SIGQUIT: end_signals.h).
  bool TakeSuspend();  // SIGTSTP
  bool TakeResume();   // SIGCONT
  bool TakeResize();   // SIGWINCH

  // Stops the process as SIGTSTP would have; returns once it is continued.
  void StopProcess();

 private:
  bool installed_ = false;
};

}  // namespace terminal
