#include "terminal_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "end_signals.h"
#include "half_block_encoder.h"
#include "kitty_encoder.h"
#include "pacer.h"
#include "picture_copy.h"
#include "sixel_encoder.h"
#include "terminal_query.h"
#include "terminal_signals.h"
#include "tty.h"

namespace terminal {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kTakeScreen = "\x1b[?1049h\x1b[?25l";  // the alternate screen, no cursor
constexpr double kRefreshUs = 1e6 / platform::kRefreshHz;
constexpr int kNapMs = 10;  // the longest a signal waits to be seen while the display sleeps
constexpr int kReplyWaitMs = 300;  // the longest the terminal's replies are waited for

// A test sees the terminal at chosen frames: the display stops itself (SIGSTOP) once it
// has sent each of them, after a line on standard error saying where the picture is.
constexpr const char* kTestStopsVariable = "INTRO_TEST_TERMINAL_STOPS";

// The half-block encoder as a picture encoder: mode 13h only.
class HalfBlocks final : public PictureEncoder {
 public:
  explicit HalfBlocks(ColorDepth depth) : encoder_(depth) {}
  void Restart(const TerminalSize& size) override { encoder_.Restart(LayoutFor(size.columns, size.rows)); }
  void Encode(const platform::Picture& picture, std::string& out) override {
    encoder_.Encode(picture.graphics, *picture.dac, out);
  }
  bool DrawsText() const override { return false; }
  std::string_view Erase() const override { return ""; }

 private:
  HalfBlockEncoder encoder_;
};

std::vector<uint32_t> TestStops() {
  std::vector<uint32_t> stops;
  const char* list = std::getenv(kTestStopsVariable);
  for (std::string_view rest = list != nullptr ? list : ""; !rest.empty();) {
    const size_t comma = std::min(rest.find(','), rest.size());
    uint32_t frame = 0;
    std::from_chars(rest.data(), rest.data() + comma, frame);
    if (frame > 0) stops.push_back(frame);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return stops;
}

// Whether `fd` is the terminal `tty_fd` is.
bool SameTerminal(int fd, int tty_fd) {
  struct stat a {}, b {};
  return ::isatty(fd) && ::fstat(fd, &a) == 0 && ::fstat(tty_fd, &b) == 0 && a.st_rdev == b.st_rdev;
}

class TerminalDisplay final : public host::Display {
 public:
  // `cell_width` and `cell_height`: the cell size the terminal answered, for when it
  // tells no size in pixels. `draw_text`: the text mode is drawn too, instead of leaving
  // the terminal's own screen to stand for it.
  TerminalDisplay(std::unique_ptr<Tty> tty, std::unique_ptr<PictureEncoder> encoder, const Replies& replies,
                  bool draw_text, double speed)
      : tty_(std::move(tty)),
        encoder_(std::move(encoder)),
        cell_width_(replies.cell_width),
        cell_height_(replies.cell_height),
        draw_text_(draw_text),
        pacer_(speed),
        refresh_real_us_(kRefreshUs / speed),
        give_back_(std::string(encoder_->Erase()) + kGiveBackSequence),
        test_stops_(TestStops()) {}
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
    CatchUp(picture.time_us);
    WaitUntil(picture.time_us);
    Show(picture, true);
  }

  void OnExit(int, uint64_t time_us) override {
    CatchUp(UINT64_MAX);
    WaitUntil(time_us);
  }

  int Finish(int exit_code) override {
    GiveBack();
    return exit_code;
  }

 private:
  TerminalSize CurrentSize() const {
    TerminalSize size = tty_->Size();
    if (size.cell_width <= 0 || size.cell_height <= 0) {
      size.cell_width = cell_width_;
      size.cell_height = cell_height_;
    }
    return size;
  }

  // Draws `picture`; a frame whose refresh has already passed is held back instead (when
  // `may_hold`), so that the clock keeps its pace: the next picture replaces it, or it is
  // drawn when there is time before the next one.
  void Show(const platform::Picture& picture, bool may_hold) {
    if (picture.mode != platform::VideoMode::Graphics320x200 && !draw_text_) {
      // The text screen is the user's own terminal, which the show leaves as it was.
      holding_ = false;
      GiveScreenBack();
      return;
    }
    if (!screen_taken_) TakeScreen();
    if (signals_.TakeResize()) encoder_->Restart(CurrentSize());
    const bool test_stop = picture.presented &&
                           std::find(test_stops_.begin(), test_stops_.end(), picture.frame) != test_stops_.end();
    if (may_hold && !test_stop && pacer_.LateByUs(picture.time_us) > refresh_real_us_) {
      held_.Hold(picture);
      holding_ = true;
      return;
    }
    holding_ = false;
    frame_.clear();
    encoder_->Encode(picture, frame_);
    Send(frame_);
    if (test_stop) StopForTest(picture.frame);
  }

  // Draws the picture held back when real time has not reached `next_us` yet.
  void CatchUp(uint64_t next_us) {
    if (!holding_ || (next_us != UINT64_MAX && pacer_.LateByUs(next_us) > 0)) return;
    HandleSignals(held_.time_us());
    if (holding_) Show(held_.picture(), false);
  }

  void StopForTest(uint32_t frame) {
    tty_->Drain();
    const Placement p = PlacementFor(CurrentSize());
    std::fprintf(stderr, INTRO_PROGRAM ": stopped after frame %u: picture %dx%d at %d,%d\n", frame, p.width, p.height,
                 p.column * p.cell_width + p.x_offset, p.row * p.cell_height + p.y_offset);
    std::fflush(stderr);
    ::raise(SIGSTOP);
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
    encoder_->Restart(CurrentSize());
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
    std::fprintf(stderr, INTRO_PROGRAM ": %s\n", status.message().c_str());
    EndRun(1);
  }

  [[noreturn]] void EndRun(int exit_code) {
    GiveBack();
    throw host::RunAborted{exit_code};
  }

  std::unique_ptr<Tty> tty_;
  TerminalSignals signals_;
  std::unique_ptr<PictureEncoder> encoder_;
  int cell_width_, cell_height_;
  bool draw_text_;
  host::Pacer pacer_;
  double refresh_real_us_;
  const std::string give_back_;
  const std::vector<uint32_t> test_stops_;
  std::string frame_;
  host::PictureCopy held_;
  bool holding_ = false;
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
  using namespace terminal;
  display.reset();
  std::unique_ptr<Tty> tty;
  if (Status status = Tty::Open(tty); !status.ok()) return status;
  const bool multiplexed = InsideMultiplexer(std::getenv("TMUX"), std::getenv("STY"), std::getenv("TERM"));
  Replies replies;
  if (NeedsAsking(settings.terminal_mode, multiplexed)) replies = AskTerminal(tty->fd(), true, kReplyWaitMs);
  std::unique_ptr<PictureEncoder> encoder;
  switch (ChooseGraphics(settings.terminal_mode, multiplexed, replies)) {
    case Graphics::Blocks:
      encoder = std::make_unique<HalfBlocks>(ColorDepthFor(std::getenv("COLORTERM")));
      break;
    case Graphics::Sixel:
      encoder = std::make_unique<SixelEncoder>();
      break;
    case Graphics::Kitty:
      encoder = std::make_unique<KittyEncoder>(replies.kitty_shared_memory ? KittyTransport::SharedMemory
                                                                             : KittyTransport::Stream);
      break;
  }
  // The closing message needs the terminal's own screen when it goes to this terminal.
  const bool draw_text =
      encoder->DrawsText() && !(settings.dos_output_to_host && SameTerminal(STDOUT_FILENO, tty->fd()));
  display = std::make_unique<TerminalDisplay>(std::move(tty), std::move(encoder), replies, draw_text, settings.speed);
  return Status::Ok();
}

}  // namespace host
