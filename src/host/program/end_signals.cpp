/*
 * Keeps one end signal in an atomic slot that the handler fills and ordinary code polls, takes or
 * turns into an exception, so nothing is thrown or cleaned up inside the handler.
 */
#include "end_signals.h"

#include <atomic>

#include "run.h"

namespace host {
namespace {

std::atomic<int> g_end_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Fills only an empty slot: after SIGTERM, a SIGHUP changes nothing until the first is taken.
void OnEnd(int signal) {
  int none = 0;
  g_end_signal.compare_exchange_strong(none, signal);
}

}  // namespace

bool HandleUnlessIgnored(int signal, const struct sigaction& action, struct sigaction* previous) {
  struct sigaction current {};
  // sa_handler may share storage with sa_sigaction, so it counts only without SA_SIGINFO.
  if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN &&
      (current.sa_flags & SA_SIGINFO) == 0) {
    return false;
  }
  return ::sigaction(signal, &action, previous) == 0;
}

bool HandleUnlessIgnored(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
  sigemptyset(&action.sa_mask);
  return HandleUnlessIgnored(signal, action, previous);
}

void CatchEndSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) HandleUnlessIgnored(signal, OnEnd);
}

int PendingEndSignal() { return g_end_signal.load(); }

int TakeEndSignal() { return g_end_signal.exchange(0); }

// Leaves the signal noted, so a later call throws again; SIGTERM (15) gives 143.
void EndRunOnSignal() {
  if (const int signal = g_end_signal.load(); signal != 0) throw RunAborted{128 + signal};
}

}  // namespace host
