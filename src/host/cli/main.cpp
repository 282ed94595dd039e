// intro: plays the intro on a small emulated PC, shown in a window, in the terminal, or
// recorded; or headless, with only the closing message on standard output.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>

#include "display.h"
#include "end_signals.h"
#include "host_output.h"
#include "options.h"
#include "recorder.h"
#include "run.h"
#include "terminal_display.h"
#include "trace.h"
#include "window_display.h"

namespace {

std::atomic<platform::Keyboard*> g_keyboard{nullptr};

// SIGINT from the host's terminal is the emulated Ctrl-C.
void OnInterrupt(int) {
  if (platform::Keyboard* keyboard = g_keyboard.load()) keyboard->PressCtrlC();
}

int Fail(const std::string& message, int exit_code) {
  // A file that could not be opened because an end signal came (a FIFO waiting for its
  // reader) is no failure of its own.
  if (const int signal = host::PendingEndSignal(); signal != 0) return 128 + signal;
  std::fprintf(stderr, "intro: %s\n", message.c_str());
  return exit_code;
}

int BadUsage(const std::string& message) {
  std::fprintf(stderr, "intro: %s\n%s", message.c_str(), host::Usage());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host::Options options;
  if (const std::string error = host::ParseOptions(argc, argv, options); !error.empty()) {
    return BadUsage(error);
  }
  if (options.help) {
    std::fputs(host::Usage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("intro %s\n", INTRO_VERSION);
    return 0;
  }
  // A reader that goes away is an output fault for DOS to report, not a reason to die.
  ::signal(SIGPIPE, SIG_IGN);
  // SIGTERM, SIGHUP and SIGQUIT end the run at its next step, even in a blocked write of
  // the message; what the run made is removed on the way out.
  host::CatchEndSignals();

  platform::FdOutput standard_output(STDOUT_FILENO, host::EndRunOnSignal);
  platform::PcSetup setup = platform::PromptScreen(options.command_line);
  if (!options.screen_path.empty()) {
    platform::TextImage image;
    if (const std::string error = host::LoadScreenImage(options.screen_path, image); !error.empty()) {
      return Fail(error, 2);
    }
    setup = platform::ImageScreen(image);
  }
  setup.stdout_kind = platform::ClassifyFd(STDOUT_FILENO);
  setup.stdout_sink = &standard_output;
  setup.console_charset = platform::HostConsoleCharset();

  // Every file asked for is made now, so that a path that cannot be written (or a
  // missing ffmpeg) is reported before anything runs.
  host::TraceWriter trace;
  if (!options.trace_path.empty()) {
    if (const std::string error = trace.Open(options.trace_path); !error.empty()) return Fail(error, 2);
  }
  record::Recorder recorder;
  if (const std::string error = recorder.Open(options); !error.empty()) return Fail(error, 2);

  host::DisplayKind kind = options.display;
  if (kind == host::DisplayKind::Best) {
    // A recording runs headless unless a display is named; otherwise the best one.
    const bool recording = !options.record_path.empty() || !options.shots.empty();
    if (recording) kind = host::DisplayKind::None;
    else if (host::WindowAvailable()) kind = host::DisplayKind::Window;
    else if (host::TerminalAvailable()) kind = host::DisplayKind::Terminal;
    else kind = host::DisplayKind::None;
  }
  std::unique_ptr<host::Display> display;
  if (kind != host::DisplayKind::None) {
    std::string error;
    display = kind == host::DisplayKind::Window ? host::OpenWindowDisplay(options, error)
                                                : host::OpenTerminalDisplay(options, error);
    if (!display) return Fail(error, 2);
  }

  host::IntroMachine machine(setup);
  host::EndSignalWatch end_signal_watch;
  machine.Watch(end_signal_watch);
  if (!options.trace_path.empty()) machine.Watch(trace);
  if (recorder.active()) machine.Watch(recorder);
  if (display) {
    display->Attach(machine.keyboard());
    machine.Watch(*display);
  }

  g_keyboard.store(&machine.keyboard());
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  ::sigaction(SIGINT, &interrupt, nullptr);

  int exit_code = 0;
  try {
    exit_code = machine.Run();
    host::EndRunOnSignal();
  } catch (const host::RunAborted& aborted) {
    return aborted.exit_code;  // what the run made goes with the objects that made it
  }
  ::signal(SIGINT, SIG_DFL);
  g_keyboard.store(nullptr);
  // DOS ignores a failed write and so does the intro, but the user should know.
  if (const int error = standard_output.failure(); error != 0) {
    std::fprintf(stderr, "intro: the closing message was not written to standard output: %s\n",
                 std::strerror(error));
  }

  std::string failures;
  if (!options.trace_path.empty()) failures = trace.Finish();
  if (const std::string error = recorder.Finish(); !error.empty()) {
    failures += (failures.empty() ? "" : "\n") + error;
  }
  if (display) exit_code = display->Finish(exit_code);
  if (const int signal = host::TakeEndSignal(); signal != 0) exit_code = 128 + signal;
  return failures.empty() ? exit_code : Fail(failures, 1);
}
