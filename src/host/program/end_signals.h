// SIGTERM, SIGHUP and SIGQUIT end a run, whatever shows it: their handler only notes the
// signal, and leaves a write that is blocked (a stopped terminal, a full pipe) with EINTR,
// so that the run ends at once with 128 + the signal and everything it made is removed
// on the way out. Once the run is complete and its files are being put in place, a
// signal ends only what still waits (the window's last screen): the run keeps its code.
#pragma once

#include <signal.h>

#include "pc_watch.h"

namespace host {

// Installs the handler for the three signals, once per process. A signal the process was
// started with ignored (nohup) stays ignored.
void CatchEndSignals();
// The end signal that came, or 0.
int PendingEndSignal();
// The same, forgotten once taken.
int TakeEndSignal();
// Throws RunAborted{128 + the signal} when an end signal came.
void EndRunOnSignal();

// Installs `action` for `signal`, the action that was there going to `previous` when
// given; unless the process was started with `signal` ignored (nohup, `trap '' INT`),
// which stays ignored: then nothing changes and the answer is false.
bool HandleUnlessIgnored(int signal, const struct sigaction& action, struct sigaction* previous = nullptr);
// The same with a plain `handler`, without SA_RESTART: a call it interrupts returns EINTR.
bool HandleUnlessIgnored(int signal, void (*handler)(int), struct sigaction* previous = nullptr);

// Ends the run at the next picture after an end signal.
class EndSignalWatch final : public platform::PcObserver {
 public:
  void OnPicture(const platform::Picture&) override { EndRunOnSignal(); }
};

}  // namespace host
