#include "intro_sequence.h"

#include "logo.h"
#include "pc_services.h"

namespace intro {

const std::array<std::string_view, 11> kClosingMessage = {
    "\xFE Talmora Loader - jq[ZaXO]",
    "\xFE Have you ever dreamed of running a bbs software that looked",
    "\xFE awesome, was easy to configure with ALL prompts being cfg'able,",
    "\xFE and was written by a guy who actually gave a damn about what",
    "\xFE he wrote???",
    "\xFE It will happen and it will be brought to you by AT&T.",
    "\xFE Hah bullshit, and u will kiss ur kid goodnite from tokyo.",
    "\xFE Well atleast not from AT&T.",
    "\xFE But maybe, just MAYBE Brindlemoor can do it.",
    "\xFE Just Maybe.",
    "\xFE Alpha versions to be released 1.1.95, Coming to a board near you. ",
};

IntroSequence::IntroSequence(platform::Pc& pc)
    : pc_(pc),
      heap_(pc.Program()),
      break_guard_(pc),
      fader_(pc),
      text_screen_(pc),
      output_(pc),
      frame_(pc),
      logo_(render::kLogoBitmap, render::kLogoWidth, render::kLogoHeight) {}

void IntroSequence::Run() {
  output_.Open();
  StartUp();
  Show();
  ShutDown();
  output_.Close();
  platform::EndProgram(pc_, 0);
}

void IntroSequence::StartUp() {
  break_guard_.InstallBreakGuard();
  text_screen_.CursorOff();
  fader_.FadeOut(5);
  text_screen_.SaveTextScreen(heap_);
  saved_row_ = text_screen_.CursorRow();
  frame_.CreateVirtualScreen(heap_);
  plasma_.BuildWaveTables();
  platform::SetVideoMode(pc_, platform::VideoMode::Graphics320x200);
  frame_.SetShowPalette();
}

void IntroSequence::Show() {
  frame_count_ = 0;  // A: plasma alone
  do {
    ++frame_count_;
    Frame('A', nullptr);
  } while (frame_count_ < 100);

  motion_.StartZoom();  // B: zoom-in
  frame_count_ = 0;
  do {
    ++frame_count_;
    if (frame_count_ % 3 == 0) motion_.ZoomInStep();
    const Box box = LogoBoxFromZoom(motion_.zoom());
    Frame('B', &box);
  } while (motion_.zoom() < 30.0);

  motion_.StartHold();  // C: hold
  hold_count_ = 0;
  do {
    ++hold_count_;
    const Box box = motion_.logo_box();
    Frame('C', &box);
  } while (hold_count_ != 200);

  motion_.StartBounce();  // D: bounce, from the hold box
  do {
    motion_.BounceStep();
    const Box box = motion_.logo_box();
    Frame('D', &box);
  } while (motion_.bounce_state() != LogoMotion::kBounceDone);

  frame_count_ = 0;  // E: zoom-out, from where B left the zoom
  do {
    ++frame_count_;
    if (frame_count_ % 3 == 0) motion_.ZoomOutStep();
    const Box box = LogoBoxFromZoom(motion_.zoom());
    Frame('E', &box);
  } while (motion_.zoom() > 1.0);

  for (const auto& [phase, frames] : {std::pair{'F', 90}, std::pair{'G', 300}}) {
    frame_count_ = 0;  // F and G: plasma alone
    do {
      ++frame_count_;
      Frame(phase, nullptr);
    } while (frame_count_ < frames);
  }
}

void IntroSequence::ShutDown() {
  platform::SetVideoMode(pc_, platform::VideoMode::Text80x25);
  text_screen_.CursorOff();
  fader_.FadeOut(0);
  text_screen_.RestoreTextScreen();
  fader_.FadeIn(3);
  text_screen_.GotoXY(1, saved_row_);
  for (const std::string_view line : kClosingMessage) output_.WriteLine(line);
  text_screen_.CursorOn();
  break_guard_.RemoveBreakGuard();
}

void IntroSequence::Frame(char phase, const Box* box) {
  plasma_.DrawPlasma(frame_.pixels());
  if (box != nullptr) {
    logo_.ScaleBlit(frame_.pixels(), box->x1, box->y1, box->x2, box->y2);
  }
  Note(phase, box);
  frame_.PresentFrame();
}

// "<phase> <x1>,<y1>,<x2>,<y2>" or "<phase> -", for whoever watches the machine.
void IntroSequence::Note(char phase, const Box* box) {
  char line[32];
  int n = 0;
  line[n++] = phase;
  line[n++] = ' ';
  if (box == nullptr) {
    line[n++] = '-';
  } else {
    const uint16_t values[4] = {box->x1, box->y1, box->x2, box->y2};
    for (int i = 0; i < 4; ++i) {
      if (i > 0) line[n++] = ',';
      char digits[5];
      int d = 0;
      uint16_t v = values[i];
      do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      while (d > 0) line[n++] = digits[--d];
    }
  }
  line[n++] = '\n';
  for (int i = 0; i < n; ++i) pc_.Out(platform::kDiagnosticPort, static_cast<uint8_t>(line[i]));
}

}  // namespace intro
