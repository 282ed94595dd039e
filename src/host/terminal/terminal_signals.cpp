#include "terminal_signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

#include "end_signals.h"

namespace terminal {
namespace {

// The handlers' view of the display; the only state a signal handler can reach.
struct SignalNotes {
  std::atomic<bool> suspend{false};
  std::atomic<bool> resume{false};
  std::atomic<bool> resize{false};
  std::atomic<int> tty_fd{-1};
  std::atomic<bool> screen_taken{false};
  std::atomic<const termios*> saved_modes{nullptr};
  std::atomic<const char*> give_back{kGiveBackSequence};
  std::atomic<size_t> give_back_size{sizeof kGiveBackSequence - 1};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<const termios*>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
              std::atomic<size_t>::is_always_lock_free);
SignalNotes g_notes;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kHandled[] = {SIGTSTP, SIGCONT, SIGWINCH, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kHandled)];

struct sigaction* PreviousFor(int signal) {
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    if (kHandled[i] == signal) return &g_previous[i];
  }
  return nullptr;
}

void OnSuspend(int) { g_notes.suspend.store(true); }
void OnResume(int) { g_notes.resume.store(true); }
void OnResize(int) { g_notes.resize.store(true); }

// Gives the terminal back with what a signal handler may call, then lets the crash take
// its course under the handler that was there before: returning re-runs the faulting
// instruction, and a signal sent by kill or raise is sent once more.
void OnCrash(int signal, siginfo_t* info, void*) {
  const int fd = g_notes.tty_fd.load();
  if (fd >= 0) {
    if (g_notes.screen_taken.exchange(false) && g_notes.give_back.load() != nullptr) {
      [[maybe_unused]] const ssize_t n = ::write(fd, g_notes.give_back.load(), g_notes.give_back_size.load());
    }
    if (const termios* modes = g_notes.saved_modes.exchange(nullptr)) ::tcsetattr(fd, TCSANOW, modes);
  }
  if (struct sigaction* previous = PreviousFor(signal)) ::sigaction(signal, previous, nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, PreviousFor(signal));
}

}  // namespace

void TerminalSignals::Install(int tty_fd) {
  if (installed_) return;
  g_notes.suspend.store(false);
  g_notes.resume.store(false);
  g_notes.resize.store(false);
  g_notes.screen_taken.store(false);
  g_notes.saved_modes.store(nullptr);
  SetGiveBack(kGiveBackSequence);
  g_notes.tty_fd.store(tty_fd);
  // A signal that ends the run interrupts a write the terminal is holding up.
  host::CatchEndSignals();
  Handle(SIGTSTP, OnSuspend, SA_RESTART);
  Handle(SIGCONT, OnResume, SA_RESTART);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  for (const int signal : kCrashSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, PreviousFor(signal));
  }
  installed_ = true;
}

void TerminalSignals::Uninstall() {
  if (!installed_) return;
  for (size_t i = 0; i < std::size(kHandled); ++i) ::sigaction(kHandled[i], &g_previous[i], nullptr);
  g_notes.tty_fd.store(-1);
  g_notes.screen_taken.store(false);
  g_notes.saved_modes.store(nullptr);
  SetGiveBack(kGiveBackSequence);
  installed_ = false;
}

void TerminalSignals::SetSavedModes(const termios* modes) { g_notes.saved_modes.store(modes); }
void TerminalSignals::SetScreenTaken(bool taken) { g_notes.screen_taken.store(taken); }
void TerminalSignals::SetGiveBack(std::string_view bytes) {
  g_notes.give_back.store(nullptr);
  g_notes.give_back_size.store(bytes.size());
  g_notes.give_back.store(bytes.data());
}

bool TerminalSignals::TakeSuspend() { return g_notes.suspend.exchange(false); }
bool TerminalSignals::TakeResume() { return g_notes.resume.exchange(false); }
bool TerminalSignals::TakeResize() { return g_notes.resize.exchange(false); }

void TerminalSignals::StopProcess() {
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

void TerminalSignals::Nap(int ms) { ::poll(nullptr, 0, ms); }

}  // namespace terminal
