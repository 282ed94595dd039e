// intro: plays the intro on a small emulated PC, shown in a window, in the terminal, or
// recorded; or headless, with only the closing message on standard output.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdio>
#include <string>

#include "display.h"
#include "emulated_pc.h"
#include "options.h"
#include "run.h"
#include "trace.h"

namespace {

std::atomic<platform::EmulatedPc*> g_pc{nullptr};

// SIGINT from the host's terminal is the emulated Ctrl-C.
void OnInterrupt(int) {
  if (platform::EmulatedPc* pc = g_pc.load()) pc->PressCtrlC();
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

  host::DisplayKind kind = options.display;
  if (kind == host::DisplayKind::Best) {
    // A recording runs headless unless a display is named; otherwise the best one.
    kind = host::DisplayKind::None;
  }
  std::unique_ptr<host::Display> display;
  if (kind != host::DisplayKind::None) {
    std::fprintf(stderr, "intro: this build has no %s display\n",
                 kind == host::DisplayKind::Window ? "window" : "terminal");
    return 2;
  }

  platform::FdOutput standard_output(STDOUT_FILENO);
  platform::PcSetup setup = platform::PromptScreen(options.command_line);
  if (!options.screen_path.empty()) {
    platform::TextImage image;
    if (const std::string error = host::LoadScreenImage(options.screen_path, image); !error.empty()) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return 2;
    }
    setup = platform::ImageScreen(image);
  }
  setup.stdout_kind = platform::ClassifyFd(STDOUT_FILENO);
  setup.stdout_sink = &standard_output;
  setup.console_utf8 = platform::HostLocaleIsUtf8();
  platform::EmulatedPc pc(setup);

  host::TraceWriter trace;
  if (!options.trace_path.empty()) {
    if (const std::string error = trace.Open(options.trace_path); !error.empty()) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return 2;
    }
    pc.AddObserver(&trace);
  }

  if (display) {
    display->Attach(pc);
    pc.AddObserver(display.get());
  }

  g_pc.store(&pc);
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  ::sigaction(SIGINT, &interrupt, nullptr);

  int exit_code = 0;
  try {
    exit_code = host::RunIntro(pc);
  } catch (const host::RunAborted& aborted) {
    return aborted.exit_code;  // the display has shut itself down
  }
  if (display) exit_code = display->Finish(exit_code);

  ::signal(SIGINT, SIG_DFL);
  g_pc.store(nullptr);
  if (!options.trace_path.empty()) {
    if (const std::string error = trace.Finish(); !error.empty()) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return 1;
    }
  }
  return exit_code;
}
