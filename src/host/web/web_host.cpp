// The intro in a web page: the emulated PC runs inside the page, paced on its 70 Hz clock
// by sleeping between pictures (Asyncify), and every picture it shows is turned into RGBA
// pixels that the page's script (page.js) puts on its canvas at the browser's next paint.
//
// The page starts the program with one of
//   (nothing)          play in real time, replay on a key or click after the end;
//   --trace            run unpaced, one trace line per presented frame;
//   --moment=US        show the screen as it stands at virtual time US and stay there.
#include <emscripten.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture_copy.h"
#include "run.h"
#include "vga_raster.h"

// The page's side (page.js).
EM_JS(void, page_present, (const uint8_t* rgba, int width, int height, double time_ms), {
  Page.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, time_ms);
});
EM_JS(void, page_trace_line, (const char* prefix, int length, const uint8_t* graphics, int bytes), {
  Page.traceLine(UTF8ToString(prefix, length), HEAPU8.subarray(graphics, graphics + bytes));
});
EM_JS(void, page_trace_done, (), { Page.traceDone(); });
EM_JS(void, page_run_started, (), { Page.runStarted(); });
EM_JS(void, page_run_ended, (int exit_code), { Page.runEnded(exit_code); });
EM_JS(int, page_hidden, (), { return document.hidden ? 1 : 0; });
EM_JS(void, page_paused, (int paused), { Page.paused(paused !== 0); });

namespace {

enum class Mode { Play, Trace, Moment };

enum Key { kCtrlC = 1, kCtrlBreak = 2, kOtherKey = 3 };

// DOS handle 1 is the emulated console: the message is drawn on the text screen, and
// the bytes that would go on to a host terminal have nowhere to go.
class Discard final : public platform::HostOutput {
 public:
  long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }
};

class WebHost final : public platform::PcObserver {
 public:
  WebHost(Mode mode, uint64_t moment_us) : mode_(mode), moment_us_(moment_us) {}

  // Runs the intro again and again: after each end, on a key or a click (in play mode),
  // or whenever a screen image is dropped on the page.
  void Loop() {
    platform::PcSetup setup = platform::PromptScreen("intro");
    for (;;) {
      if (screen_) setup = platform::ImageScreen(*screen_);
      screen_.reset();
      setup.stdout_kind = platform::StdoutKind::Console;
      setup.stdout_sink = &discard_;
      const int exit_code = RunOnce(setup);
      if (screen_) continue;
      if (mode_ == Mode::Trace) page_trace_done();
      if (mode_ != Mode::Moment) page_run_ended(exit_code);
      if (mode_ != Mode::Play) {
        while (!screen_) emscripten_sleep(100);  // only a dropped screen runs again
        continue;
      }
      WaitForReplay();
    }
  }

  void Key(int key) {
    if (keyboard_ != nullptr && key == kCtrlC) keyboard_->PressCtrlC();
    if (keyboard_ != nullptr && key == kCtrlBreak) keyboard_->PressCtrlBreak();
    replay_ = true;
  }

  uint8_t* ScreenBuffer() { return dropped_.data(); }
  // The page has put a 4000-byte screen into ScreenBuffer: the run starts again from it.
  void DropScreen() { screen_ = dropped_; }

  void OnPicture(const platform::Picture& picture) override {
    if (screen_) return;  // a new run is waiting: this one goes on unseen and unpaced
    switch (mode_) {
      case Mode::Trace:
        if (picture.presented) Trace(picture);
        return;
      case Mode::Moment:
        if (moment_shown_) return;
        if (picture.time_us > moment_us_) return ShowMoment();
        shown_.Hold(picture);
        return;
      case Mode::Play:
        WaitUntil(picture.time_us);
        if (screen_) return;
        shown_.Hold(picture);
        Draw(picture.time_us);
        return;
    }
  }

  void OnExit(int, uint64_t time_us) override {
    end_us_ = time_us;
    if (mode_ == Mode::Moment && !moment_shown_ && !screen_) ShowMoment();
  }

 private:
  int RunOnce(const platform::PcSetup& setup) {
    host::IntroMachine machine(setup);
    machine.Watch(*this);
    keyboard_ = &machine.keyboard();
    shown_ = host::PictureCopy();
    moment_shown_ = false;
    Restart(0);
    page_run_started();
    const int exit_code = machine.Run();
    keyboard_ = nullptr;
    return exit_code;
  }

  void Trace(const platform::Picture& picture) {
    line_.clear();
    char number[16];
    line_.append(number, std::to_chars(number, number + sizeof number, picture.frame).ptr);
    line_ += ' ';
    line_ += picture.note.empty() ? std::string_view("? -") : picture.note;
    page_trace_line(line_.data(), static_cast<int>(line_.size()), picture.graphics, platform::kGraphicsBytes);
  }

  void ShowMoment() {
    moment_shown_ = true;
    if (!shown_.empty()) Draw(moment_us_);
  }

  // After the end the last screen stays, its cursor blinking on the clock, until a key
  // or a click starts the run again.
  void WaitForReplay() {
    replay_ = false;
    Restart(end_us_);
    while (!replay_ && !screen_) {
      emscripten_sleep(kRefreshMs);
      Redraw(VirtualNow());
    }
  }

  // Sleeps until the real-time clock reaches virtual time `time_us`, redrawing the
  // screen shown so far when its cursor or characters blink meanwhile. A hidden page
  // stops the clock; it goes on from where it stood when the page is shown again. A
  // page that is late sleeps not at all, but gives the browser a turn now and then.
  void WaitUntil(uint64_t time_us) {
    for (;;) {
      if (page_hidden()) {
        page_paused(1);
        while (page_hidden() && !screen_) emscripten_sleep(100);
        Restart(shown_.empty() ? time_us : shown_.time_us());
        page_paused(0);
      }
      if (screen_) return;
      const double wait_ms = RealMs(time_us) - emscripten_get_now();
      if (wait_ms <= 0) break;
      emscripten_sleep(static_cast<unsigned>(wait_ms < kRefreshMs ? wait_ms + 0.5 : kRefreshMs));
      last_yield_ms_ = emscripten_get_now();
      if (VirtualNow() < time_us) Redraw(VirtualNow());
    }
    if (emscripten_get_now() - last_yield_ms_ > kRefreshMs) {
      emscripten_sleep(0);
      last_yield_ms_ = emscripten_get_now();
    }
  }

  // Draws the shown text screen again when its cursor or characters blink at `time_us`.
  void Redraw(uint64_t time_us) {
    if (shown_.empty() || shown_.picture().mode != platform::VideoMode::Text80x25) return;
    if (raster::BlinkPhaseOn(time_us) != blink_on_ || raster::CursorPhaseOn(time_us) != cursor_on_) Draw(time_us);
  }

  void Draw(uint64_t time_us) {
    const platform::Picture& picture = shown_.picture();
    blink_on_ = raster::BlinkPhaseOn(time_us);
    cursor_on_ = raster::CursorPhaseOn(time_us);
    raster::Rasterize(picture, blink_on_, cursor_on_, image_);
    const auto rgb = raster::PaletteRgb(*picture.dac);
    const size_t count = image_.pixels.size();
    rgba_.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
      const raster::Rgb c = rgb[image_.pixels[i]];
      rgba_[4 * i] = c.r;
      rgba_[4 * i + 1] = c.g;
      rgba_[4 * i + 2] = c.b;
      rgba_[4 * i + 3] = 255;
    }
    page_present(rgba_.data(), image_.width, image_.height, static_cast<double>(picture.time_us) / 1000.0);
  }

  void Restart(uint64_t time_us) {
    start_ms_ = emscripten_get_now() - static_cast<double>(time_us) / 1000.0;
    last_yield_ms_ = emscripten_get_now();
  }
  double RealMs(uint64_t time_us) const { return start_ms_ + static_cast<double>(time_us) / 1000.0; }
  uint64_t VirtualNow() const {
    const double us = (emscripten_get_now() - start_ms_) * 1000.0;
    return us > 0 ? static_cast<uint64_t>(us) : 0;
  }

  static constexpr double kRefreshMs = 1000.0 / platform::kRefreshHz;

  const Mode mode_;
  const uint64_t moment_us_;
  Discard discard_;
  platform::Keyboard* keyboard_ = nullptr;
  host::PictureCopy shown_;  // the picture on the canvas (or, for a moment, the latest)
  raster::IndexedImage image_;
  std::vector<uint8_t> rgba_;
  std::string line_;
  bool blink_on_ = false, cursor_on_ = false;  // the phases the canvas shows
  bool moment_shown_ = false;
  bool replay_ = false;
  uint64_t end_us_ = 0;
  double start_ms_ = 0, last_yield_ms_ = 0;
  platform::TextImage dropped_{};
  std::optional<platform::TextImage> screen_;
};

WebHost* g_host = nullptr;  // the page's one host, for the functions the page calls

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void web_key(int key) {
  if (g_host != nullptr) g_host->Key(key);
}
EMSCRIPTEN_KEEPALIVE uint8_t* web_screen_buffer() { return g_host != nullptr ? g_host->ScreenBuffer() : nullptr; }
EMSCRIPTEN_KEEPALIVE void web_screen() {
  if (g_host != nullptr) g_host->DropScreen();
}
}

int main(int argc, char** argv) {
  Mode mode = Mode::Play;
  uint64_t moment_us = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--trace") {
      mode = Mode::Trace;
    } else if (arg.starts_with("--moment=")) {
      mode = Mode::Moment;
      moment_us = std::strtoull(argv[i] + 9, nullptr, 10);
    }
  }
  static WebHost host(mode, moment_us);
  g_host = &host;
  host.Loop();
  return 0;
}
