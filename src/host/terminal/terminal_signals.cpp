#include "terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "end_signals.h"
#include "shared_objects.h"
#include "terminal_query.h"

namespace terminal {
namespace {

// The handlers' view of the display; the only state a signal handler can reach.
struct SignalNotes {
  std::atomic<bool> suspend{false};
  std::atomic<bool> resume{false};
  std::atomic<bool> resize{false};
  std::atomic<int> tty_fd{-1};
  std::atomic<const char*> give_back{nullptr};  // null: nothing to send
  std::atomic<size_t> give_back_size{0};
  std::atomic<const termios*> saved_modes{nullptr};
  std::atomic<int> unanswered{0};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free &&
              std::atomic<const termios*>::is_always_lock_free);
SignalNotes g_notes;

// The signals besides the end signals whose default action ends the process; the
// real-time ones follow. SIGINT is the emulated PC's, SIGPIPE and SIGXFSZ are ignored.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGTRAP, SIGSYS,    SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGSTKFLT, SIGPWR};
// The faults that come back when their instruction runs again.
bool IsFault(int signal, const siginfo_t* info) {
  return (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) && info != nullptr &&
         info->si_code > 0;
}

// What each signal we took had before, by number.
struct sigaction g_previous[NSIG];
bool g_taken[NSIG];

void OnSuspend(int) { g_notes.suspend.store(true); }
// Until the program takes SIGINT for the emulated PC, it ends the run as the end signals do.
void OnInterrupt(int signal) { host::NoteEndSignal(signal); }
void OnResume(int) { g_notes.resume.store(true); }
void OnResize(int) { g_notes.resize.store(true); }

// Gives the terminal back, then lets the signal take its course under the handler that
// was there before: a fault comes again as its instruction runs again, any other signal
// is sent once more (it is delivered as the handler returns).
void OnFatal(int signal, siginfo_t* info, void*) {
  TerminalSignals::GiveBack();
  ::sigaction(signal, &g_previous[signal], nullptr);
  if (!IsFault(signal, info)) ::raise(signal);
}

void Take(int signal, const struct sigaction& action) {
  g_taken[signal] = host::HandleUnlessIgnored(signal, action, &g_previous[signal]);
}

void Take(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  Take(signal, action);
}

int MillisecondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
}

// Writes what it can of `size` bytes at `data` to `fd` in at most `budget_ms`, without
// ever blocking in the write itself.
void WriteBounded(int fd, const char* data, size_t size, int budget_ms) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    const int left = budget_ms - MillisecondsSince(start);
    if (left <= 0) break;
    pollfd writable{fd, POLLOUT, 0};
    ::poll(&writable, 1, left);
  }
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
}

// Reads and drops what the terminal sends until `count` device attributes are answered,
// for at most `budget_ms`.
void DropAnswers(int fd, int count, int budget_ms) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  AttributesCounter counter;
  while (count > 0) {
    const int left = budget_ms - MillisecondsSince(start);
    if (left <= 0) return;
    char buffer[256];
    const ssize_t n = ReadWithin(fd, left, buffer, sizeof buffer);
    if (n < 0) return;
    count -= counter.Read(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

void TerminalSignals::Install(int tty_fd) {
  if (installed_) return;
  g_notes.suspend.store(false);
  g_notes.resume.store(false);
  g_notes.resize.store(false);
  g_notes.give_back.store(nullptr);
  g_notes.saved_modes.store(nullptr);
  g_notes.unanswered.store(0);
  g_notes.tty_fd.store(tty_fd);
  // A signal that ends the run interrupts a write the terminal is holding up.
  host::CatchEndSignals();
  Take(SIGTSTP, OnSuspend);
  Take(SIGCONT, OnResume);
  Take(SIGWINCH, OnResize);
  {
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    Take(SIGINT, interrupt);  // no SA_RESTART: a blocked write returns
  }
  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&fatal.sa_mask);
  for (const int signal : kFatalSignals) Take(signal, fatal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Take(signal, fatal);
  installed_ = true;
}

void TerminalSignals::Uninstall() {
  if (!installed_) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (g_taken[signal]) ::sigaction(signal, &g_previous[signal], nullptr);
    g_taken[signal] = false;
  }
  g_notes.tty_fd.store(-1);
  g_notes.give_back.store(nullptr);
  g_notes.saved_modes.store(nullptr);
  installed_ = false;
}

void TerminalSignals::SetGiveBackBytes(std::string_view bytes) {
  // The handler takes the pointer, then the size: the size is right whenever the
  // pointer is not null.
  g_notes.give_back.store(nullptr);
  g_notes.give_back_size.store(bytes.size());
  if (!bytes.empty()) g_notes.give_back.store(bytes.data());
}

void TerminalSignals::SetSavedModes(const termios* modes) { g_notes.saved_modes.store(modes); }

void TerminalSignals::SetUnanswered(int count) { g_notes.unanswered.store(count); }

void TerminalSignals::GiveBack() {
  const int saved_errno = errno;
  const int fd = g_notes.tty_fd.load();
  if (fd >= 0) {
    termios modes{};
    bool flow_changed = false;
    if (const char* bytes = g_notes.give_back.exchange(nullptr)) {
      // Output stopped by Ctrl-S would hold the bytes back: the terminal starts it
      // again when flow control is turned off, and tcflow when it was stopped by tcflow.
      if (::tcgetattr(fd, &modes) == 0 && (modes.c_iflag & IXON) != 0) {
        termios flowing = modes;
        flowing.c_iflag &= ~static_cast<tcflag_t>(IXON);
        flow_changed = ::tcsetattr(fd, TCSANOW, &flowing) == 0;
      }
      ::tcflow(fd, TCOON);
      WriteBounded(fd, bytes, g_notes.give_back_size.load(), kGiveBackMs);
    }
    if (const int owed = g_notes.unanswered.exchange(0); owed > 0) DropAnswers(fd, owed, kGiveBackMs);
    if (const termios* saved = g_notes.saved_modes.exchange(nullptr)) {
      ::tcsetattr(fd, TCSANOW, saved);
    } else if (flow_changed) {
      ::tcsetattr(fd, TCSANOW, &modes);
    }
  }
  SharedObjects::RemoveAll();
  errno = saved_errno;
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

}  // namespace terminal
