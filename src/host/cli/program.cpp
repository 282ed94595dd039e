#include "program.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_output.h"
#include "desktop_notice.h"
#include "display.h"
#include "end_signals.h"
#include "option_usage.h"
#include "options.h"
#include "output_identity.h"
#include "recorder.h"
#include "run.h"
#include "screen_reader.h"
#include "show_phases.h"
#include "status.h"
#include "terminal_display.h"
#include "trace_file.h"
#include "window_module.h"
#include "window_settings.h"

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

// DOS's standard output when it is the emulated console alone: nothing reaches the host.
class Discard final : public platform::HostOutput {
 public:
  long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
};

// Says what failed, a line for each failure (and the usage after bad usage), also in a
// desktop notification when `notify`, and gives the exit code for it.
int Exit(const Status& status, bool notify = false) {
  // A file that could not be opened because an end signal came (a FIFO waiting for its
  // reader) is no failure of its own.
  if (const int signal = host::PendingEndSignal(); signal != 0) return 128 + signal;
  std::string_view rest = status.message();
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    std::fprintf(stderr, INTRO_PROGRAM ": %.*s\n", static_cast<int>(line.size()), line.data());
    rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
  }
  if (status.kind() == Status::Kind::BadUsage) std::fputs(host::Usage().c_str(), stderr);
  if (notify) host::NotifyDesktop(INTRO_TITLE " could not play", status.message());
  return ExitCode(status.kind());
}

// After --help or --version: fails, said on standard error, when `what` could not be
// written (a full disk); a reader that went away is no failure.
int WriteAnswer(const char* what) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  if (errno == EPIPE) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, INTRO_PROGRAM ": %s was not written to standard output: %s\n", what, std::strerror(error));
  return 1;
}

}  // namespace

namespace host {

int RunProgram(int argc, char** argv, const Seams& seams) {
  // A reader that goes away is an output fault to report (or for DOS to ignore), not a
  // reason to die: `intro --help | true` still ends well. A file-size limit (ulimit -f)
  // fails the write with EFBIG, reported as any failed write is, and cleaned up after.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  host::Options options;
  if (Status status = host::ParseOptions(argc, argv, options); !status.ok()) return Exit(status);
  if (options.help || options.version) {
    if (options.help) std::fputs(host::Usage().c_str(), stdout);
    else std::printf("%s %s\n", INTRO_PROGRAM, INTRO_VERSION);
    return WriteAnswer(options.help ? "the help" : "the version");
  }
  // Two outputs that reach one file would overwrite each other.
  std::vector<std::string> outputs = options.record_paths;
  if (!options.trace_path.empty()) outputs.insert(outputs.begin(), options.trace_path);
  for (const host::Shot& shot : options.shots) outputs.push_back(shot.path);
  if (Status status = host::CheckOneFileEach(outputs); !status.ok()) return Exit(status, options.notify);
  // SIGTERM, SIGHUP and SIGQUIT end the run at its next step, even in a blocked write of
  // the message; what the run made is removed on the way out.
  host::CatchEndSignals();

  host::FdOutput standard_output(STDOUT_FILENO, host::EndRunOnSignal);
  Discard discard;
  platform::PcSetup setup = platform::PromptScreen(options.command_line);
  if (!options.screen_path.empty()) {
    std::string note;
    if (const Status status = host::LoadStartScreen(options.screen_path, options.command_line, setup, note);
        !status.ok()) {
      return Exit(status, options.notify);
    }
    if (!note.empty()) std::fprintf(stderr, INTRO_PROGRAM ": %s\n", note.c_str());
  }
  setup.stdout_kind = options.dos_output_console ? platform::StdoutKind::Console : host::ClassifyFd(STDOUT_FILENO);
  setup.stdout_sink = options.dos_output_console ? static_cast<platform::HostOutput*>(&discard) : &standard_output;
  // Only a terminal gets the message in its locale's character set: nothing else sets
  // up the conversion (iconv's modules).
  std::optional<host::ConsoleCharset> console_charset;
  if (setup.stdout_kind == platform::StdoutKind::Console && !options.dos_output_console) {
    console_charset.emplace(host::HostConsoleCharset());
    if (console_charset->converts()) setup.console_translation = &*console_charset;
  }

  // Every file asked for is made now, so that a path that cannot be written (or a
  // missing ffmpeg) is reported before anything runs.
  host::TraceWriter trace;
  if (!options.trace_path.empty()) {
    if (Status status = trace.Open(options.trace_path); !status.ok()) return Exit(status, options.notify);
  }
  record::RecordingPlan plan;
  plan.paths = options.record_paths;
  plan.width = options.width;
  plan.height = options.height;
  plan.look = options.look;
  plan.shots = options.shots;
  // A bar on a terminal, unless a display named on the command line is showing there.
  if (!options.display_named || options.display == host::DisplayKind::None) plan.progress_frames = intro::kShowFrames;
  record::Recorder recorder;
  if (Status status = recorder.Open(plan); !status.ok()) return Exit(status, options.notify);

  host::DisplayKind kind = options.display;
  if (kind == host::DisplayKind::Best) {
    // A recording runs headless unless a display is named; otherwise the best one.
    std::string refused;  // why a window module that is there was not loaded
    if (recorder.active()) kind = host::DisplayKind::None;
    else if (host::WindowModuleAvailable(refused)) kind = host::DisplayKind::Window;
    else if (host::TerminalAvailable()) kind = host::DisplayKind::Terminal;
    else kind = host::DisplayKind::None;
    if (!refused.empty()) std::fprintf(stderr, INTRO_PROGRAM ": note: %s; the show goes on without it\n", refused.c_str());
  }
  std::unique_ptr<host::Display> display = std::make_unique<host::NullDisplay>();
  Status opened;
  if (kind == host::DisplayKind::Window) {
    opened = host::OpenWindowModule(host::WindowSettings{options.speed, options.pace, options.look}, display);
  } else if (kind == host::DisplayKind::Terminal) {
    opened = host::OpenTerminalDisplay(
        terminal::TerminalSettings{options.speed, options.terminal_graphics, !options.dos_output_console,
                                   seams.terminal_watch},
        display);
  }
  if (!opened.ok()) return Exit(opened, options.notify);

  host::IntroMachine machine(setup);
  host::EndSignalWatch end_signal_watch;
  machine.Watch(end_signal_watch);
  if (!options.trace_path.empty()) machine.Watch(trace);
  if (recorder.active()) machine.Watch(recorder);
  display->Attach(machine.keyboard());
  machine.Watch(*display);

  g_keyboard.store(&machine.keyboard());
  // Unless the intro was started with SIGINT ignored, as by a shell's `trap '' INT`.
  struct sigaction interrupt_before {};
  const bool interrupt_caught = host::HandleUnlessIgnored(SIGINT, OnInterrupt, &interrupt_before);

  int exit_code = 0;
  try {
    exit_code = machine.Run();
    host::EndRunOnSignal();
  } catch (const host::RunAborted& aborted) {
    return aborted.exit_code;  // what the run made goes with the objects that made it
  }
  if (interrupt_caught) ::sigaction(SIGINT, &interrupt_before, nullptr);
  g_keyboard.store(nullptr);
  // DOS ignores a failed write and so does the intro, but the user should know.
  if (const int error = standard_output.failure(); error != 0) {
    std::fprintf(stderr, INTRO_PROGRAM ": the closing message was not written to standard output: %s\n",
                 std::strerror(error));
  }

  // Every output is completed; only when all of them are is any put in place.
  Status failures;
  {
    host::OutputCommit commit;
    if (!options.trace_path.empty()) failures.Also(trace.Finish(commit));
    failures.Also(recorder.Finish(commit));
    // A signal while they were completed (ffmpeg finishing) ends the run as any other.
    if (const int signal = host::TakeEndSignal(); signal != 0) return 128 + signal;
    // From here the run is complete: a signal no longer changes its outcome.
    if (failures.ok()) failures = commit.Commit();
    else failures.Also(commit.Discard());
  }
  exit_code = display->Finish(exit_code);
  host::TakeEndSignal();  // one that came since ended no more than the window's wait
  return failures.ok() ? exit_code : Exit(failures, options.notify);
}

}  // namespace host
