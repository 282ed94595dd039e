#include "terminal_display.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "end_signals.h"
#include "half_block_encoder.h"
#include "kitty_encoder.h"
#include "pacer.h"
#include "run.h"
#include "sixel_encoder.h"
#include "terminal_query.h"
#include "terminal_signals.h"
#include "tty.h"

namespace terminal {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kTakeScreen = "\x1b[?1049h\x1b[?25l";  // the alternate screen, no cursor
constexpr int kNapMs = 10;  // the longest a signal waits to be seen while the display sleeps
constexpr int kReplyWaitMs = 300;  // the longest the terminal's replies are waited for

// The half-block encoder as a picture encoder: mode 13h only.
class HalfBlocks final : public PictureEncoder {
 public:
  explicit HalfBlocks(ColorDepth depth) : encoder_(depth) {}
  void Restart(const TerminalSize& size) override { encoder_.Restart(present::HalfBlockFit(size.columns, size.rows)); }
  void Encode(const platform::Picture& picture, uint64_t, std::string& out) override {
    encoder_.Encode(picture.graphics, *picture.dac, out);
  }
  bool DrawsText() const override { return false; }
  std::string_view Erase() const override { return ""; }
  const TerminalFit& fit() const override { return encoder_.fit(); }

 private:
  HalfBlockEncoder encoder_;
};

// Whether `fd` is the terminal `tty_fd` is.
bool SameTerminal(int fd, int tty_fd) {
  struct stat a {}, b {};
  return ::isatty(fd) && ::fstat(fd, &a) == 0 && ::fstat(tty_fd, &b) == 0 && a.st_rdev == b.st_rdev;
}

class TerminalDisplay final : public host::Display, private present::LiveScreen {
 public:
  // `cell_width` and `cell_height`: the cell size the terminal answered, for when it
  // tells no size in pixels. `draw_text`: the text mode is drawn too, instead of leaving
  // the terminal's own screen to stand for it.
  TerminalDisplay(std::unique_ptr<Tty> tty, std::unique_ptr<PictureEncoder> encoder, const Replies& replies,
                  bool draw_text, double speed, PictureWatch* watch)
      : tty_(std::move(tty)),
        encoder_(std::move(encoder)),
        cell_width_(replies.cell_width),
        cell_height_(replies.cell_height),
        draw_text_(draw_text),
        watch_(watch),
        pacer_(*this, speed),
        give_back_(std::string(encoder_->Erase()) + kGiveBackSequence) {}
  ~TerminalDisplay() override { GiveBack(); }

  void Attach(platform::Keyboard&) override {
    signals_.Install(tty_->fd());
    tty_->EchoOff();
    signals_.SetSavedModes(tty_->saved_modes());
  }

  void OnPicture(const platform::Picture& picture) override {
    pacer_.OnPicture(picture);
    // The text the display does not draw shows on the user's own screen, which the show
    // leaves as it was; the rest on the show's. Each is taken as its picture comes, drawn
    // or held: the user's before the program writes there.
    if (!Draws(picture)) GiveScreenBack();
    else if (!screen_taken_) TakeScreen();
  }

  void OnExit(int, uint64_t time_us) override { pacer_.OnExit(time_us); }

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

  // Whether the display draws `picture`, or leaves the terminal's own screen to stand for it.
  bool Draws(const platform::Picture& picture) const {
    return picture.mode == platform::VideoMode::Graphics320x200 || draw_text_;
  }

  // present::LiveScreen
  bool MustDraw(const platform::Picture& picture) override { return watch_ != nullptr && watch_->MustSee(picture); }

  void Draw(const platform::Picture& picture, uint64_t time_us) override {
    if (!Draws(picture)) return;
    if (!screen_taken_) TakeScreen();
    frame_.clear();
    encoder_->Encode(picture, time_us, frame_);
    Send(frame_);
    if (watch_ != nullptr) {
      tty_->Drain();
      watch_->Sent(picture, encoder_->fit());
    }
  }

  // Sleeps until `until` at most, in naps that a signal cuts short, then sees to the
  // signals that came.
  void Wait(Clock::time_point until) override {
    if (const Clock::time_point now = Clock::now(); until > now) {
      if (until - now > std::chrono::milliseconds(kNapMs)) TerminalSignals::Nap(kNapMs);
      else std::this_thread::sleep_until(until);
    }
    HandleSignals();
  }

  void HandleSignals() {
    if (const int signal = host::TakeEndSignal(); signal != 0) EndRun(128 + signal);
    if (signals_.TakeSuspend()) {
      Suspend();
    } else if (signals_.TakeResume()) {
      // Continued after a stop not of our making: the terminal may have been used since.
      tty_->EchoOff();
      if (screen_taken_) Redraw(kHideCursor);  // still ours, but others may have written on it
      pacer_.Resume();
    } else if (signals_.TakeResize() && screen_taken_) {
      Redraw("");
    }
  }

  void Suspend() {
    const bool had_screen = screen_taken_;
    GiveScreenBack();
    tty_->RestoreModes();
    signals_.SetSavedModes(nullptr);
    signals_.StopProcess();
    signals_.TakeResume();
    tty_->EchoOff();
    signals_.SetSavedModes(tty_->saved_modes());
    if (had_screen) TakeScreen();
    pacer_.Resume();
  }

  void TakeScreen() {
    screen_taken_ = true;
    signals_.SetGiveBackBytes(give_back_);
    Redraw(kTakeScreen);
  }

  // Sends `prelude`; the picture is drawn again in full, laid out for the terminal's size.
  void Redraw(std::string_view prelude) {
    signals_.TakeResize();
    encoder_->Restart(CurrentSize());
    Send(prelude);
    pacer_.Lost();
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
  PictureWatch* watch_;
  present::RealTimePacer pacer_;
  const std::string give_back_;
  std::string frame_;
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

Status OpenTerminalDisplay(const terminal::TerminalSettings& settings, std::unique_ptr<Display>& display) {
  using namespace terminal;
  display.reset();
  std::unique_ptr<Tty> tty;
  if (Status status = Tty::Open(tty); !status.ok()) return status;
  const bool multiplexed = InsideMultiplexer(std::getenv("TMUX"), std::getenv("STY"), std::getenv("TERM"));
  Replies replies;
  if (NeedsAsking(settings.graphics, multiplexed)) replies = AskTerminal(tty->fd(), true, kReplyWaitMs);
  std::unique_ptr<PictureEncoder> encoder;
  switch (ChooseGraphics(settings.graphics, multiplexed, replies)) {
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
  display = std::make_unique<TerminalDisplay>(std::move(tty), std::move(encoder), replies, draw_text, settings.speed,
                                              settings.watch);
  return Status::Ok();
}

}  // namespace host
