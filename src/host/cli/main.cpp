// intro: plays the intro on a small emulated PC, shown in a window, in the terminal, or
// recorded; or headless, with only the closing message on standard output.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display.h"
#include "end_signals.h"
#include "host_output.h"
#include "options.h"
#include "recorder.h"
#include "run.h"
#include "screen_file.h"
#include "show_phases.h"
#include "status.h"
#include "terminal_display.h"
#include "trace.h"
#include "window_module.h"

namespace {

using host::Status;

std::atomic<platform::Keyboard*> g_keyboard{nullptr};

// SIGINT from the host's terminal is the emulated Ctrl-C.
void OnInterrupt(int) {
  if (platform::Keyboard* keyboard = g_keyboard.load()) keyboard->PressCtrlC();
}

// The process's exit code for each kind of failure.
int ExitCode(Status::Kind kind) {
  switch (kind) {
    case Status::Kind::Ok:
      return 0;
    case Status::Kind::BadUsage:
      return 2;
    case Status::Kind::CannotRead:
    case Status::Kind::CannotWrite:
    case Status::Kind::NoDisplay:
      return 1;
  }
  return 1;
}

// Says what failed, a line for each failure (and the usage after bad usage), and gives
// the exit code for it.
int Exit(const Status& status) {
  // A file that could not be opened because an end signal came (a FIFO waiting for its
  // reader) is no failure of its own.
  if (const int signal = host::PendingEndSignal(); signal != 0) return 128 + signal;
  std::string_view rest = status.message();
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    std::fprintf(stderr, "intro: %.*s\n", static_cast<int>(line.size()), line.data());
    rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
  }
  if (status.kind() == Status::Kind::BadUsage) std::fputs(host::Usage().c_str(), stderr);
  return ExitCode(status.kind());
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away is an output fault to report (or for DOS to ignore), not a
  // reason to die: `intro --help | true` still ends well.
  ::signal(SIGPIPE, SIG_IGN);

  host::Options options;
  if (Status status = host::ParseOptions(argc, argv, options); !status.ok()) return Exit(status);
  if (options.help) {
    std::fputs(host::Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("intro %s\n", INTRO_VERSION);
    return 0;
  }
  // SIGTERM, SIGHUP and SIGQUIT end the run at its next step, even in a blocked write of
  // the message; what the run made is removed on the way out.
  host::CatchEndSignals();

  platform::FdOutput standard_output(STDOUT_FILENO, host::EndRunOnSignal);
  platform::PcSetup setup = platform::PromptScreen(options.command_line);
  if (!options.screen_path.empty()) {
    std::string note;
    if (const Status status = host::LoadStartScreen(options.screen_path, options.command_line, setup, note);
        !status.ok()) {
      return Exit(status);
    }
    if (!note.empty()) std::fprintf(stderr, "intro: %s\n", note.c_str());
  }
  setup.stdout_kind = platform::ClassifyFd(STDOUT_FILENO);
  setup.stdout_sink = &standard_output;
  // Only a terminal gets the message in its locale's character set: nothing else sets
  // up the conversion (iconv's modules).
  std::optional<platform::ConsoleCharset> console_charset;
  if (setup.stdout_kind == platform::StdoutKind::Console) {
    console_charset.emplace(platform::HostConsoleCharset());
    if (console_charset->converts()) setup.console_translation = &*console_charset;
  }

  // Every file asked for is made now, so that a path that cannot be written (or a
  // missing ffmpeg) is reported before anything runs.
  host::TraceWriter trace;
  if (!options.trace_path.empty()) {
    if (Status status = trace.Open(options.trace_path); !status.ok()) return Exit(status);
  }
  record::RecordingPlan plan;
  plan.paths = options.record_paths;
  plan.width = options.width;
  plan.height = options.height;
  plan.shots = options.shots;
  // A bar on a terminal, unless a display named on the command line is showing there.
  if (!options.display_named || options.display == host::DisplayKind::None) plan.progress_frames = intro::kShowFrames;
  record::Recorder recorder;
  if (Status status = recorder.Open(plan); !status.ok()) return Exit(status);

  host::DisplayKind kind = options.display;
  if (kind == host::DisplayKind::Best) {
    // A recording runs headless unless a display is named; otherwise the best one.
    if (recorder.active()) kind = host::DisplayKind::None;
    else if (host::WindowModuleAvailable()) kind = host::DisplayKind::Window;
    else if (host::TerminalAvailable()) kind = host::DisplayKind::Terminal;
    else kind = host::DisplayKind::None;
  }
  std::unique_ptr<host::Display> display;
  if (kind != host::DisplayKind::None) {
    const host::DisplaySettings settings{options.speed, options.pace, options.terminal_mode};
    const Status status = kind == host::DisplayKind::Window ? host::OpenWindowModule(settings, display)
                                                            : host::OpenTerminalDisplay(settings, display);
    if (!status.ok()) return Exit(status);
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

  Status failures;
  if (!options.trace_path.empty()) failures.Also(trace.Finish());
  failures.Also(recorder.Finish());
  if (display) exit_code = display->Finish(exit_code);
  if (const int signal = host::TakeEndSignal(); signal != 0) exit_code = 128 + signal;
  return failures.ok() ? exit_code : Exit(failures);
}
