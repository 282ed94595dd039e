// The intro in a web page: the emulated PC runs inside the page, and the page's script
// (page/*.js) drives it from the browser's animation frames. Each frame the page names the
// virtual time it wants to show; the machine runs until its next picture lies beyond
// that time and then waits (the one place it sleeps, through Asyncify) until the page
// names a later time. The page then draws the picture that stands at that time: the
// emulated screen's dots as DAC indices and the palette, taken as they are.
//
// The page starts the program with
//   --at=US            the virtual time to show first (the page moves it on from there);
//   --trace            run unpaced and write the trace lines, then wait.
// and after that calls the web_* functions below (declared in page_boundary.h).
#include <emscripten.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "crt.h"
#include "crt_shader.h"
#include "fit.h"
#include "pacer.h"
#include "page_boundary.h"
#include "picture_trace.h"
#include "run.h"
#include "screen_file.h"
#include "sharp_shader.h"
#include "status.h"
#include "vga_raster.h"

// The page's side (page/*.js). page_wait returns to the browser; the page wakes the machine
// again from its next animation frame.
// Their bodies are JavaScript.
// clang-format off
EM_JS(void, page_wait, (), { Asyncify.handleSleep((wakeUp) => Page.waiting(wakeUp)); });
EM_JS(void, page_run_started, (int seek), { Page.runStarted(seek !== 0); });
EM_JS(void, page_run_ended, (int exit_code, double time_ms), { Page.runEnded(exit_code, time_ms); });
EM_JS(void, page_trace_done, (const char* text, int length), { Page.traceDone(UTF8ToString(text, length)); });
// clang-format on

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

uint64_t ToUs(double ms) { return ms <= 0 || std::isnan(ms) ? 0 : static_cast<uint64_t>(std::llround(ms * 1000.0)); }
double ToMs(uint64_t us) { return static_cast<double>(us) / 1000.0; }

// DOS handle 1 is the emulated console: the message is drawn on the text screen, and the
// bytes that would go on to a host terminal are kept, as the message for the page's text.
class Collect final : public platform::HostOutput {
 public:
  long Write(const uint8_t* data, size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
    return static_cast<long>(size);
  }
  std::string bytes;
};

using web::Layout;
using web::Survey;
using web::Utf16;
using web::View;

class SurveyObserver final : public platform::PcObserver {
 public:
  explicit SurveyObserver(Survey& survey) : survey_(survey) {
    survey_ = Survey();
    for (double& ms : survey_.phase_ms) ms = -1;
  }
  void OnPicture(const platform::Picture& picture) override {
    const bool graphics = picture.mode == platform::VideoMode::Graphics320x200;
    if (graphics) graphics_seen_ = true;
    if (!graphics && graphics_seen_ && survey_.show_end_ms == 0) survey_.show_end_ms = ToMs(picture.time_us);
    if (!picture.presented || picture.note.empty()) return;
    const int phase = picture.note[0] - 'A';
    if (phase >= 0 && phase < static_cast<int>(std::size(survey_.phase_ms)) && survey_.phase_ms[phase] < 0)
      survey_.phase_ms[phase] = ToMs(picture.time_us);
  }
  void OnExit(int, uint64_t time_us) override { survey_.end_ms = ToMs(time_us); }

 private:
  Survey& survey_;
  bool graphics_seen_ = false;
};

// The page is a screen whose moments are the browser's animation frames (web_draw).
class WebHost final : public platform::PcObserver, private present::Screen {
 public:
  WebHost(bool trace, uint64_t at_us) : trace_(trace), target_us_(trace ? kNever : at_us) {
    setup_ = platform::PromptScreen("intro");
  }

  // Runs the intro again and again: after each end when the page asks, or at once when
  // the page seeks back or gives it another start screen.
  void Loop() {
    for (bool seek = false;;) {
      restart_ = false;
      const int exit_code = RunOnce(seek);
      if (restart_) {
        seek = seek_;
        continue;
      }
      if (trace_) page_trace_done(trace_text_.data(), static_cast<int>(trace_text_.size()));
      page_run_ended(exit_code, ToMs(end_us_));
      while (!restart_) page_wait();
      seek = seek_;
    }
  }

  void OnPicture(const platform::Picture& picture) override {
    if (restart_) return;  // a new run is wanted: this one ends unseen and unpaced
    if (trace_) {
      if (picture.presented) host::AppendTraceLine(picture, trace_text_);
      return;
    }
    next_us_ = picture.time_us;
    while (!Shows(picture.time_us)) {
      page_wait();
      if (restart_) return;
    }
    previous_ms_ = pacer_.empty() ? -1.0 : ToMs(pacer_.time_us());
    pacer_.Hold(picture);
    if (picture.presented && !picture.note.empty()) phase_ = picture.note[0];
    if (picture.mode != platform::VideoMode::Graphics320x200) phase_ = 0;
    next_us_ = kNever;
  }

  void OnExit(int, uint64_t time_us) override { end_us_ = time_us; }

  // ---- What the page calls --------------------------------------------------------

  // The page wants to show virtual time `ms`: a later time lets the machine run on; an
  // earlier one than the picture it holds runs the intro again, unseen, up to it. Whether
  // the machine has to run for it.
  bool Seek(double ms) {
    const uint64_t us = ToUs(ms);
    if (!restart_ && !pacer_.empty() && us < pacer_.time_us()) Restart(true);
    target_us_ = us;
    return restart_ || (next_us_ != kNever && Shows(next_us_));
  }

  // Starts the run again; `from_prompt` from the DOS prompt instead of the last screen.
  void Replay(bool from_prompt) {
    if (from_prompt) setup_ = platform::PromptScreen("intro");
    target_us_ = 0;
    Restart(false);
  }

  void Key(int key) {
    if (keyboard_ == nullptr) return;
    if (key == static_cast<int>(web::PageKey::CtrlC)) keyboard_->PressCtrlC();
    if (key == static_cast<int>(web::PageKey::CtrlBreak)) keyboard_->PressCtrlBreak();
  }

  // A file the page was given as the start screen, judged as --screen judges it (and
  // typed at the prompt as `intro --screen NAME`): 0 and the run starts again from it, or
  // 1 and message() says why not. note() holds a remark on how an accepted file is shown,
  // or "".
  int LoadScreen(const std::string& name, const uint8_t* bytes, size_t size) {
    platform::PcSetup setup;
    const host::Status status =
        host::StartScreenFromBytes(name, std::string(reinterpret_cast<const char*>(bytes), size),
                                   "intro --screen " + name, setup, note_);
    if (!status.ok()) {
      message_ = status.message();
      return 1;
    }
    message_.clear();
    setup_ = setup;
    target_us_ = 0;
    Restart(false);
    return 0;
  }

  // The picture standing at virtual time `ms`, with the blink phases of that moment.
  const View& Draw(double ms) {
    view_.changed = 0;
    if (pacer_.empty()) return view_;
    pacer_.Moment(ToUs(ms));
    const platform::Picture& picture = pacer_.picture();
    view_.frame = static_cast<int32_t>(picture.frame);
    view_.phase = picture.mode == platform::VideoMode::Graphics320x200 ? phase_ : 0;
    view_.time_ms = ToMs(picture.time_us);
    view_.next_ms = next_us_ == kNever ? -1.0 : ToMs(next_us_);
    view_.previous_ms = previous_ms_;
    return view_;
  }

  // The characters of the text screen drawn last, 80 x 25 of them; none in mode 13h.
  const Utf16& Text() { return Decode(reinterpret_cast<const uint8_t*>(text_.data()), text_.size() / 2, 2); }

  // What the program wrote to its standard output, its lines ended by LF alone: in the
  // run so far, or (`surveyed`) in the whole run of the last survey.
  const Utf16& Message(bool surveyed) {
    std::string bytes = surveyed ? survey_console_.bytes : console_.bytes;
    std::erase(bytes, '\r');
    Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1);
    for (uint16_t& c : utf16_) c = c == platform::Cp437ToUnicode('\n') ? u'\n' : c;
    return utf16_span_;
  }

  // The whole run of the current start screen, unpaced and unseen, on a machine of its own.
  const Survey& Surveyed() {
    survey_console_.bytes.clear();
    host::IntroMachine machine(WithConsole(setup_, survey_console_));
    SurveyObserver observer(survey_);
    machine.Watch(observer);
    machine.Run();
    return survey_;
  }

  const std::string& message() const { return message_; }
  const std::string& note() const { return note_; }

 private:
  // Whether a picture from `time_us` on stands at the page's time: one from before it, or
  // from then. At time 0, the screen the run starts from, before anything changes it.
  bool Shows(uint64_t time_us) const {
    return time_us < target_us_ || (time_us == target_us_ && (target_us_ > 0 || pacer_.empty()));
  }

  static int32_t Address(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

  // present::Screen: the view of `picture` as it shows at `time_us`, for the page to draw.
  void Draw(const platform::Picture& picture, uint64_t time_us) override {
    const bool graphics = picture.mode == platform::VideoMode::Graphics320x200;
    const raster::IndexedImage& dots = rasterizer_.Dots(picture, time_us);
    view_.changed = 1;
    view_.graphics = graphics ? 1 : 0;
    view_.width = dots.width;
    view_.height = dots.height;
    view_.pixels = Address(dots.pixels.data());
    const auto rgb = raster::PaletteRgb(*picture.dac);
    for (int i = 0; i < 256; ++i) {
      palette_[4 * i] = rgb[i].r;
      palette_[4 * i + 1] = rgb[i].g;
      palette_[4 * i + 2] = rgb[i].b;
      palette_[4 * i + 3] = 255;
    }
    view_.palette = Address(palette_.data());
    if (!graphics && std::string_view(reinterpret_cast<const char*>(picture.text), platform::kTextBytes) != text_) {
      text_.assign(reinterpret_cast<const char*>(picture.text), platform::kTextBytes);
      ++view_.text_serial;
    }
    if (graphics && !text_.empty()) {
      text_.clear();
      ++view_.text_serial;
    }
  }

  // `count` characters of code page 437, `stride` bytes apart, as UTF-16 (every character
  // the PC shows is in the Basic Multilingual Plane).
  const Utf16& Decode(const uint8_t* text, size_t count, size_t stride) {
    utf16_.clear();
    for (size_t i = 0; i < count; ++i)
      utf16_.push_back(static_cast<uint16_t>(platform::Cp437ToUnicode(text[i * stride])));
    utf16_span_ = Utf16{Address(utf16_.data()), static_cast<int32_t>(utf16_.size())};
    return utf16_span_;
  }

  static platform::PcSetup WithConsole(platform::PcSetup setup, Collect& console) {
    setup.stdout_kind = platform::StdoutKind::Console;
    setup.stdout_sink = &console;
    return setup;
  }

  int RunOnce(bool seek) {
    console_.bytes.clear();
    trace_text_.clear();
    host::IntroMachine machine(WithConsole(setup_, console_));
    machine.Watch(*this);
    keyboard_ = &machine.keyboard();
    pacer_.Clear();
    previous_ms_ = -1;
    next_us_ = kNever;
    phase_ = 0;
    page_run_started(seek ? 1 : 0);
    const int exit_code = machine.Run();
    keyboard_ = nullptr;
    return exit_code;
  }

  void Restart(bool seek) {
    restart_ = true;
    seek_ = seek;
  }

  const bool trace_;
  uint64_t target_us_;
  platform::PcSetup setup_;  // the start screen of every run
  Collect console_, survey_console_;
  platform::Keyboard* keyboard_ = nullptr;
  bool restart_ = false, seek_ = false;

  present::Pacer pacer_{*this};  // the picture standing at the page's time
  uint64_t next_us_ = kNever, end_us_ = 0;
  double previous_ms_ = -1;
  int32_t phase_ = 0;
  raster::Rasterizer rasterizer_;
  std::array<uint8_t, 1024> palette_{};
  std::string text_;  // the text screen drawn last, or "" in mode 13h
  std::vector<uint16_t> utf16_;
  Utf16 utf16_span_;
  View view_;
  Survey survey_;
  std::string trace_text_;
  std::string message_, note_;
};

WebHost* g_host = nullptr;  // the page's one host, for the functions the page calls

}  // namespace

extern "C" {
const char* web_boundary() { return web::BoundaryJson(); }
int web_seek(double ms) { return g_host->Seek(ms) ? 1 : 0; }
void web_replay(int from_prompt) { g_host->Replay(from_prompt != 0); }
void web_key(int key) { g_host->Key(key); }
const View* web_draw(double ms) { return &g_host->Draw(ms); }
const Utf16* web_text() { return &g_host->Text(); }
const Utf16* web_message(int surveyed) { return &g_host->Message(surveyed != 0); }
const Survey* web_survey() { return &g_host->Surveyed(); }
uint8_t* web_alloc(size_t size) { return static_cast<uint8_t*>(std::malloc(size)); }
void web_free(uint8_t* p) { std::free(p); }
int web_load_screen(const char* name, size_t name_size, const uint8_t* bytes, size_t size) {
  return g_host->LoadScreen(std::string(name, name_size), bytes, size);
}
const char* web_screen_message() { return g_host->message().c_str(); }
const char* web_screen_note() { return g_host->note().c_str(); }
// A name as the program's messages show it (host::Quoted), for the page's own messages.
const char* web_quoted(const char* name, size_t name_size) {
  static std::string quoted;
  quoted = host::Quoted(std::string_view(name, name_size));
  return quoted.c_str();
}
long web_largest_screen() { return host::kLargestScreenFile; }
const char* web_sharp_shader() { return present::kSharpFragmentShader; }
const char* web_crt_shader() { return present::kCrtFragmentShader; }
const web::Crt* web_crt(int drawable_width, int drawable_height, int width, int height) {
  static web::Crt crt;
  const present::CrtSetup s = present::CrtFor(drawable_width, drawable_height, width, height);
  crt = web::Crt{s.beams ? 1 : 0, s.triad, s.dots_per_px, s.down_per_px, s.rows_per_line, s.spot_x, s.spot_y,
                 s.dim_beam, s.grille, {}};
  for (int i = 0; i < 9; ++i) crt.phosphors[i] = s.phosphors[i];
  return &crt;
}

const Layout* web_layout(int drawable_width, int drawable_height, int width, int height) {
  static Layout layout;
  const present::Fit fit = present::ScreenFit(drawable_width, drawable_height, width, height);
  layout = Layout{fit.area.x, fit.area.y, fit.area.w, fit.area.h, fit.cover.x, fit.cover.y};
  return &layout;
}
}

int main(int argc, char** argv) {
  bool trace = false;
  uint64_t at_us = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--trace") trace = true;
    if (arg.starts_with("--at=")) at_us = std::strtoull(argv[i] + 5, nullptr, 10);
  }
  static WebHost host(trace, at_us);
  g_host = &host;
  host.Loop();
  return 0;
}
