#include "terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <thread>

#include "end_signals.h"
#include "escapes.h"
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

constexpr int kNapMs = 10;  // the longest a signal or an answer waits to be seen while the display sleeps
// A picture's answer not come in this long: the terminal is taken to answer no more, and
// only the pipe's back-pressure paces the pictures from then on.
constexpr auto kUnansweredLimit = std::chrono::milliseconds(kAnswerWaitMs);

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

// Whether `fd` is this process's controlling terminal, the one the display draws on:
// the session's terminal answers for its session only.
bool IsControllingTerminal(int fd) {
  if (!::isatty(fd)) return false;
  const pid_t session = ::tcgetsid(fd);
  return session >= 0 && session == ::getsid(0);
}

// Whether a cell side the terminal reports is more than any terminal's: a false report.
bool NoTerminalsCell(const TerminalSize& size) {
  return size.cell_width > kLargestCellSide || size.cell_height > kLargestCellSide;
}

// `size` with the cell size `cell_width` x `cell_height` (the one the terminal answered)
// where its own is unknown or no terminal's.
TerminalSize WithCellSize(TerminalSize size, int cell_width, int cell_height) {
  if (size.cell_width <= 0 || size.cell_height <= 0 || NoTerminalsCell(size)) {
    size.cell_width = cell_width;
    size.cell_height = cell_height;
  }
  return size;
}

// The terminal as it was: the signals' give-back, then the modes, then the handlers.
void GiveTerminalBack(Tty& tty, TerminalSignals& signals) {
  TerminalSignals::GiveBack();
  tty.RestoreModes();
  signals.Uninstall();
}

// What the terminal is asked, and what it answered: kept while the display runs.
struct Asked {
  bool asked = false;
  Replies replies;
  int unanswered = 0;  // device attributes asked and not answered
};

class TerminalDisplay final : public host::Display, private present::LiveScreen {
 public:
  // `draw_text`: the text mode is drawn too, instead of leaving the terminal's own screen
  // to stand for it. A device attributes query follows each picture, and the next is
  // drawn only once it is answered, unless the terminal answered none when it was asked.
  TerminalDisplay(std::unique_ptr<Tty> tty, std::unique_ptr<TerminalSignals> signals,
                  std::unique_ptr<PictureEncoder> encoder, const Asked& asked, bool draw_text, double speed,
                  PictureWatch* watch)
      : tty_(std::move(tty)),
        signals_(std::move(signals)),
        encoder_(std::move(encoder)),
        cell_width_(asked.replies.cell_width),
        cell_height_(asked.replies.cell_height),
        draw_text_(draw_text),
        paced_(!asked.asked || asked.replies.attributes),
        unanswered_(asked.unanswered),
        watch_(watch),
        pacer_(*this, speed),
        give_back_(std::string(encoder_->Erase()) + kGiveBackSequence),
        open_give_back_(std::string(kStringEnd) + std::string(kKittyEndTransmission) + give_back_) {
    if (unanswered_ > 0) asked_at_ = Clock::now();
  }
  ~TerminalDisplay() override { GiveBack(); }

  void Attach(platform::Keyboard&) override {}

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
  TerminalSize CurrentSize() {
    const TerminalSize size = tty_->Size();
    if (NoTerminalsCell(size) && !cell_size_noted_) {
      cell_size_noted_ = true;
      std::fprintf(stderr, INTRO_PROGRAM ": note: the terminal's cell size, %dx%d pixels, is no terminal's: ignored\n",
                   size.cell_width, size.cell_height);
    }
    return WithCellSize(size, cell_width_, cell_height_);
  }

  // Whether the display draws `picture`, or leaves the terminal's own screen to stand for it.
  bool Draws(const platform::Picture& picture) const {
    return picture.mode == platform::VideoMode::Graphics320x200 || draw_text_;
  }

  // present::Screen: ready once the terminal has answered for the last picture.
  bool Ready() override {
    ReadAnswers();
    if (unanswered_ == 0 || !paced_) return true;
    if (Clock::now() - asked_at_ > kUnansweredLimit) {
      paced_ = false;  // it answers no more: the pipe paces the pictures
      return true;
    }
    return false;
  }

  // present::LiveScreen
  bool MustDraw(const platform::Picture& picture) override { return watch_ != nullptr && watch_->MustSee(picture); }

  void Draw(const platform::Picture& picture, uint64_t time_us) override {
    if (!Draws(picture)) return;
    if (!screen_taken_) TakeScreen();
    frame_.clear();
    try {
      encoder_->Encode(picture, time_us, frame_);
    } catch (const std::bad_alloc&) {
      OutOfMemory();
    }
    if (frame_.empty()) return;
    if (paced_) frame_ += kAskAttributes;
    Send(frame_);
    if (paced_) Owe(1);
    if (watch_ != nullptr) {
      tty_->Drain();
      watch_->Sent(picture, encoder_->fit());
    }
  }

  // Sleeps until `until` at most, in naps that a signal or the terminal's answer cuts
  // short, then sees to the signals that came.
  void Wait(Clock::time_point until) override {
    if (const Clock::time_point now = Clock::now(); until > now) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      if (left.count() >= 1) {
        pollfd p{tty_->fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kNapMs)));
      } else {
        std::this_thread::sleep_until(until);
      }
    }
    ReadAnswers();
    HandleSignals();
  }

  // Reads what the terminal sent: the answers to our queries, and keys typed, which the
  // show does not take (the signal keys still work).
  void ReadAnswers() {
    tty_->ReadWaiting(input_);
    if (input_.empty()) return;
    const int answers = counter_.Read(input_.data(), input_.size());
    if (answers > 0) Owe(-answers);
  }

  // `change` more device attributes owed by the terminal (fewer when negative).
  void Owe(int change) {
    unanswered_ = std::max(0, unanswered_ + change);
    if (change > 0) asked_at_ = Clock::now();
    TerminalSignals::SetUnanswered(unanswered_);
  }

  void HandleSignals() {
    if (const int signal = host::TakeEndSignal(); signal != 0) EndRun(128 + signal);
    if (signals_->TakeSuspend()) {
      Suspend();
    } else if (signals_->TakeResume()) {
      // Continued after a stop not of our making: the terminal may have been used since.
      tty_->Quiet();
      if (screen_taken_) Redraw(kHideCursor);  // still ours, but others may have written on it
      pacer_.Resume();
    } else if (signals_->TakeResize() && screen_taken_) {
      Redraw("");
    }
  }

  void Suspend() {
    const bool had_screen = screen_taken_;
    GiveScreenBack();
    DropAnswers();  // before the shell reads the terminal
    tty_->RestoreModes();
    signals_->SetSavedModes(nullptr);
    signals_->StopProcess();
    signals_->TakeResume();
    tty_->Quiet();
    signals_->SetSavedModes(tty_->saved_modes());
    if (had_screen) TakeScreen();
    pacer_.Resume();
  }

  // Reads the answers owed, for at most what giving the terminal back may wait.
  void DropAnswers() {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(TerminalSignals::kGiveBackMs);
    while (unanswered_ > 0 && Clock::now() < until && host::PendingEndSignal() == 0) {
      pollfd p{tty_->fd(), POLLIN, 0};
      ::poll(&p, 1, kNapMs);
      ReadAnswers();
    }
  }

  void TakeScreen() {
    screen_taken_ = true;
    signals_->SetGiveBackBytes(give_back_);
    Redraw(kTakeScreen);
  }

  // Sends `prelude`; the picture is drawn again in full, laid out for the terminal's size.
  void Redraw(std::string_view prelude) {
    signals_->TakeResize();
    try {
      encoder_->Restart(CurrentSize());
    } catch (const std::bad_alloc&) {
      OutOfMemory();
    }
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
    signals_->SetGiveBackBytes(rest);
    if (rest.empty()) tty_->Drain();
  }

  // The terminal as it was, on every way out: with a bounded wait, so that a terminal
  // whose output is stopped (Ctrl-S) or that reads nothing cannot hold the end up.
  void GiveBack() {
    screen_taken_ = false;
    GiveTerminalBack(*tty_, *signals_);
  }

  // Writes `bytes` whole; a write that fails ends the run. While it is being written, what
  // gives the terminal back first ends whatever sequence a signal may cut short. What ends
  // a write cut short is made only once the handler no longer points at the last one.
  void Send(std::string_view bytes) {
    if (screen_taken_) signals_->SetGiveBackBytes(open_give_back_);
    const std::string_view whole = bytes;
    host::Status status;
    while ((status = tty_->Write(bytes)).error_number() == EINTR && host::PendingEndSignal() == 0) {
    }
    if (screen_taken_) {
      if (bytes.empty()) {
        signals_->SetGiveBackBytes(give_back_);
      } else {
        // Cut short: exactly what ends it, then the rest.
        cut_give_back_ = EndOfCut(whole.substr(0, whole.size() - bytes.size())) + give_back_;
        signals_->SetGiveBackBytes(cut_give_back_);
      }
    }
    if (status.ok()) return;
    if (const int signal = host::TakeEndSignal(); signal != 0) EndRun(128 + signal);
    std::fprintf(stderr, INTRO_PROGRAM ": %s\n", status.message().c_str());
    EndRun(1);
  }

  [[noreturn]] void OutOfMemory() {
    const TerminalFit& fit = encoder_->fit();
    GiveBack();
    std::fprintf(stderr, INTRO_PROGRAM ": not enough memory to draw a picture of %dx%d pixels on the terminal\n",
                 fit.area.w, fit.area.h);
    throw host::RunAborted{1};
  }

  [[noreturn]] void EndRun(int exit_code) {
    GiveBack();
    throw host::RunAborted{exit_code};
  }

  std::unique_ptr<Tty> tty_;
  std::unique_ptr<TerminalSignals> signals_;
  std::unique_ptr<PictureEncoder> encoder_;
  int cell_width_, cell_height_;
  bool draw_text_;
  bool paced_;
  int unanswered_;
  Clock::time_point asked_at_{};
  AttributesCounter counter_;
  std::string input_;
  PictureWatch* watch_;
  present::RealTimePacer pacer_;
  const std::string give_back_;
  const std::string open_give_back_;  // while a write is under way: ends any sequence it may be cut in
  std::string cut_give_back_;         // after a write cut short
  std::string frame_;
  bool screen_taken_ = false;
  bool cell_size_noted_ = false;
};

// Why `graphics` cannot show the show exactly on this terminal, with how to make it, or "".
std::string Shortfall(Graphics graphics, const Replies& replies, const TerminalFit& fit) {
  if (graphics == Graphics::Sixel && replies.colour_registers > 0 && replies.colour_registers < 256) {
    return "the terminal has " + std::to_string(replies.colour_registers) +
           " sixel colour registers and the show needs 256: drawn in half blocks (for the real picture in "
           "xterm, start it with -xrm 'XTerm*numColorRegisters: 256')";
  }
  if (fit.area.w < platform::kGraphicsWidth) {
    return "the terminal shows pictures of " + std::to_string(fit.area.w) + "x" + std::to_string(fit.area.h) +
           " pixels at most and the show needs 320x240: drawn in half blocks (for the real picture, make the "
           "terminal larger or its font smaller)";
  }
  return "";
}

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
  // The terminal is given back from the first byte sent on.
  auto signals = std::make_unique<TerminalSignals>();
  signals->Install(tty->fd());
  tty->Quiet();
  signals->SetSavedModes(tty->saved_modes());

  const bool multiplexed = InsideMultiplexer(std::getenv("TMUX"), std::getenv("STY"), std::getenv("TERM"));
  Asked asked;
  if (NeedsAsking(settings.graphics, multiplexed)) {
    asked.asked = true;
    asked.replies = AskTerminal(tty->fd(), true, settings.graphics != Graphics::Kitty, kAnswerWaitMs, asked.unanswered);
    TerminalSignals::SetUnanswered(asked.unanswered);
    if (host::PendingEndSignal() != 0) {
      GiveTerminalBack(*tty, *signals);
      return Status::NoDisplay("interrupted while the terminal was asked what it shows");
    }
    std::fputs(asked.replies.notes.c_str(), stderr);
  }
  const Replies& replies = asked.replies;
  Graphics graphics = ChooseGraphics(settings.graphics, multiplexed, replies);
  present::PixelLimit limit;
  if (replies.sixel_width > 0) limit = {std::min(limit.width, replies.sixel_width), std::min(limit.height, replies.sixel_height)};
  if (graphics != Graphics::Blocks) {
    const TerminalSize size = WithCellSize(tty->Size(), replies.cell_width, replies.cell_height);
    if (const std::string shortfall = Shortfall(graphics, replies, present::PixelFit(size, limit)); !shortfall.empty()) {
      std::fprintf(stderr, INTRO_PROGRAM ": note: %s\n", shortfall.c_str());
      if (!settings.graphics) graphics = Graphics::Blocks;
    }
  }
  std::unique_ptr<PictureEncoder> encoder;
  try {
    switch (graphics) {
      case Graphics::Blocks:
        encoder = std::make_unique<HalfBlocks>(ColorDepthFor(std::getenv("COLORTERM")));
        break;
      case Graphics::Sixel:
        encoder = std::make_unique<SixelEncoder>(limit);
        break;
      case Graphics::Kitty:
        encoder = std::make_unique<KittyEncoder>(replies.kitty_shared_memory ? KittyTransport::SharedMemory
                                                                               : KittyTransport::Stream);
        break;
    }
  } catch (const std::bad_alloc&) {
    GiveTerminalBack(*tty, *signals);
    return Status::NoDisplay("not enough memory for the terminal display");
  }
  // The closing message needs the terminal's own screen when it goes to this terminal.
  const bool draw_text = encoder->DrawsText() && !(settings.dos_output_to_host && IsControllingTerminal(STDOUT_FILENO));
  display = std::make_unique<TerminalDisplay>(std::move(tty), std::move(signals), std::move(encoder), asked, draw_text,
                                              settings.speed, settings.watch);
  return Status::Ok();
}

}  // namespace host
