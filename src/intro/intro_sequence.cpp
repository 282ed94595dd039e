/*
 * Runs the show from text screen to text screen. StartUp puts the text away and enters graphics
 * mode, Show draws the phases, and ShutDown brings the text back and writes the closing lines. In
 * each frame ShowState settles the logo's box first; Frame then builds the picture in frame_ and
 * presents it.
 */
#include "intro_sequence.h"

#include "logo.h"
#include "pc_services.h"

namespace intro {

// The space after \xFE also ends the hex escape, which would swallow a hex digit that followed it
// directly.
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

// The order matters: the text and its cursor row are read while the text mode still holds, and the
// palette is set only once graphics mode is on.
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
  for (const ShowPhase& phase : kShowPhases) {
    show_.Start(phase);
    // Update runs before the drawing and Ended after it, so phase A counts from 1 to 100 and draws
    // exactly 100 frames.
    do {
      show_.Update(phase);
      Frame(phase.letter, show_.Logo(phase));
    } while (!show_.Ended(phase));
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

void IntroSequence::Frame(char phase, const std::optional<Box>& box) {
  plasma_.DrawPlasma(frame_.pixels());
  if (box) {
    logo_.ScaleBlit(frame_.pixels(), box->x1, box->y1, box->x2, box->y2);
  }
  Note(phase, box);
  frame_.PresentFrame();
}

// "<phase> <x1>,<y1>,<x2>,<y2>" or "<phase> -", for whoever watches the machine.
void IntroSequence::Note(char phase, const std::optional<Box>& box) {
  // The longest line fits: a letter and a space, four numbers of up to five digits, three commas
  // and the newline make 26 bytes.
  char line[32];
  int n = 0;
  line[n++] = phase;
  line[n++] = ' ';
  if (!box) {
    line[n++] = '-';
  } else {
    const uint16_t values[4] = {box->x1, box->y1, box->x2, box->y2};
    for (int i = 0; i < 4; ++i) {
      if (i > 0) line[n++] = ',';
      char digits[5];
      int d = 0;
      uint16_t v = values[i];
      // The digits come out lowest first: 38 is stored as 8, 3 and copied out backwards. The
      // do-while gives a value of 0 its one digit.
      do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      while (d > 0) line[n++] = digits[--d];
    }
  }
  line[n++] = '\n';
  pc_.OutString(platform::kDiagnosticPort, {reinterpret_cast<const uint8_t*>(line), static_cast<size_t>(n)});
}

}  // namespace intro
