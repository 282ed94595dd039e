/*
 * Keeps the first end signal in one atomic number, which the run polls, takes, or turns into a
 * RunAborted exception outside the handler.
 */
#include "end_signals.h"

#include <signal.h>

#include <atomic>

#include "display.h"

namespace host {
namespace {

std::atomic<int> g_end_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnEnd(int signal) {
  int none = 0;
  // Replaces only a 0, so a later signal cannot change the exit code until TakeEndSignal clears
  // the first.
  g_end_signal.compare_exchange_strong(none, signal);
}

}  // namespace

void CatchEndSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction previous {};
    // A signal that was ignored at the start, as under nohup, stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEnd;
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

int PendingEndSignal() { return g_end_signal.load(); }

int TakeEndSignal() { return g_end_signal.exchange(0); }

void EndRunOnSignal() {
  // SIGTERM, 15, gives exit code 143.
  if (const int signal = g_end_signal.load(); signal != 0) throw RunAborted{128 + signal};
}

}  // namespace host
