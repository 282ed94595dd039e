#include "terminal_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "end_signals.h"
#include "half_block_encoder.h"
#include "pacer.h"
#include "terminal_signals.h"
#include "tty.h"

namespace terminal {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kTakeScreen = "\x1b[?1049h\x1b[?25l";  // the alternate screen, no cursor
constexpr double kRefreshUs = 1e6 / platform::kRefreshHz;
constexpr int kNapMs = 10;  // the longest a signal waits to be seen while the display sleeps

class TerminalDisplay final : public host::Display {
 public:
  TerminalDisplay(std::unique_ptr<Tty> tty, ColorDepth depth, double speed)
      : tty_(std::move(tty)), encoder_(depth), pacer_(speed), refresh_real_us_(kRefreshUs / speed) {}
  ~TerminalDisplay() override { GiveBack(); }

  void Attach(platform::Keyboard&) override {
    signals_.Install(tty_->fd());
    tty_->EchoOff();
    signals_.SetSavedModes(tty_->saved_modes());
  }

  void OnPicture(const platform::Picture& picture) override {
    if (!started_) {
      started_ = true;
      pacer_.Restart(picture.time_us);
    }
    WaitUntil(picture.time_us);
    if (picture.mode != platform::VideoMode::Graphics320x200) {
      // The text screen is the user's own terminal, which the show leaves as it was.
      GiveScreenBack();
      return;
    }
    if (!screen_taken_) TakeScreen();
    if (signals_.TakeResize()) encoder_.Restart(CurrentLayout());
    // A frame whose refresh has already passed is dropped: the clock keeps its pace.
    if (pacer_.LateByUs(picture.time_us) > refresh_real_us_) return;
    frame_.clear();
    encoder_.Encode(picture.graphics, *picture.dac, frame_);
    Send(frame_);
  }

  void OnExit(int, uint64_t time_us) override { WaitUntil(time_us); }

  int Finish(int exit_code) override {
    GiveBack();
    return exit_code;
  }

 private:
  Layout CurrentLayout() const {
    int columns = 0, rows = 0;
    tty_->Size(columns, rows);
    return LayoutFor(columns, rows);
  }

  // Sleeps until `time_us` is due, seeing to the signals that come meanwhile.
  void WaitUntil(uint64_t time_us) {
    const auto slice_virtual_us = static_cast<uint64_t>(kNapMs * 1000 * pacer_.speed());
    for (;;) {
      HandleSignals(time_us);
      if (time_us <= slice_virtual_us || pacer_.LateByUs(time_us - slice_virtual_us) > 0) break;
      TerminalSignals::Nap(kNapMs);
    }
    pacer_.WaitUntil(time_us);
    HandleSignals(time_us);
  }

  void HandleSignals(uint64_t time_us) {
    if (const int signal = host::TakeEndSignal(); signal != 0) EndRun(128 + signal);
    if (signals_.TakeSuspend()) {
      Suspend(time_us);
    } else if (signals_.TakeResume()) {
      // Continued after a stop not of our making: the terminal may have been used since.
      tty_->EchoOff();
      if (screen_taken_) Redraw(kHideCursor);  // still ours, but others may have written on it
      pacer_.Restart(time_us);
    }
  }

  void Suspend(uint64_t time_us) {
    const bool had_screen = screen_taken_;
    GiveScreenBack();
    tty_->RestoreModes();
    signals_.SetSavedModes(nullptr);
    signals_.StopProcess();
    signals_.TakeResume();
    tty_->EchoOff();
    signals_.SetSavedModes(tty_->saved_modes());
    if (had_screen) TakeScreen();
    pacer_.Restart(time_us);
  }

  void TakeScreen() {
    screen_taken_ = true;
    signals_.SetGiveBackBytes(give_back_);
    Redraw(kTakeScreen);
  }

  // Sends `prelude`; the next frame is drawn in full, laid out for the terminal's size.
  void Redraw(std::string_view prelude) {
    signals_.TakeResize();
    encoder_.Restart(CurrentLayout());
    Send(prelude);
  }

  // Leaves the show's screen while the run goes on. Everything sent is out before the
  // program's own output to the same terminal follows. What an end signal keeps from
  // being sent goes in the final give-back.
  void GiveScreenBack() {
    if (!screen_taken_) return;
    screen_taken_ = false;
    std::string_view rest = give_back_;
    while (!rest.empty() && tty_->Write(rest).error_number() == EINTR && host::PendingEndSignal() == 0) {
    }
    signals_.SetGiveBackBytes(rest);
    if (rest.empty()) tty_->Drain();
  }

  // The terminal as it was, on every way out: with a bounded wait, so that a terminal
  // whose output is stopped (Ctrl-S) or that reads nothing cannot hold the end up.
  void GiveBack() {
    screen_taken_ = false;
    TerminalSignals::GiveBack();
    tty_->RestoreModes();
    signals_.Uninstall();
  }

  // Writes `bytes` whole; a write that fails ends the run.
  void Send(std::string_view bytes) {
    host::Status status;
    while ((status = tty_->Write(bytes)).error_number() == EINTR && host::PendingEndSignal() == 0) {
    }
    if (status.ok()) return;
    if (const int signal = host::TakeEndSignal(); signal != 0) EndRun(128 + signal);
    std::fprintf(stderr, "intro: %s\n", status.message().c_str());
    EndRun(1);
  }

  [[noreturn]] void EndRun(int exit_code) {
    GiveBack();
    throw host::RunAborted{exit_code};
  }

  std::unique_ptr<Tty> tty_;
  TerminalSignals signals_;
  HalfBlockEncoder encoder_;
  host::Pacer pacer_;
  double refresh_real_us_;
  std::string frame_;
  // What leaves the show's screen; a way of drawing adds what else it needs undone.
  std::string give_back_{kGiveBackSequence};
  bool started_ = false;
  bool screen_taken_ = false;
};

}  // namespace
}  // namespace terminal

namespace host {

bool TerminalAvailable() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool tty = ::isatty(fd);
  ::close(fd);
  return tty;
}

Status OpenTerminalDisplay(const DisplaySettings& settings, std::unique_ptr<Display>& display) {
  display.reset();
  std::unique_ptr<terminal::Tty> tty;
  if (Status status = terminal::Tty::Open(tty); !status.ok()) return status;
  display = std::make_unique<terminal::TerminalDisplay>(
      std::move(tty), terminal::ColorDepthFor(std::getenv("COLORTERM")), settings.speed);
  return Status::Ok();
}

}  // namespace host
