// The intro from start to exit: fade the text screen out, play the seven phases of the
// show, bring the text screen back and write the closing message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "break_guard.h"
#include "fader.h"
#include "frame_buffer.h"
#include "pc.h"
#include "plasma.h"
#include "program_heap.h"
#include "scale_blit.h"
#include "show_phases.h"
#include "text_screen.h"

namespace intro {

// Each line starts with byte FEh, the small filled square of code page 437.
extern const std::array<std::string_view, 11> kClosingMessage;

class IntroSequence {
 public:
  explicit IntroSequence(platform::Pc& pc);

  // The whole program. Ends with DOS function 4Ch and exit code 0.
  void Run();

 private:
  void StartUp();
  // The phases of kShowPhases, in order.
  void Show();
  void ShutDown();
  // Plasma, the logo in `box` if there is one, a note on the diagnostic port, present.
  void Frame(char phase, const std::optional<Box>& box);
  void Note(char phase, const std::optional<Box>& box);

  platform::Pc& pc_;
  platform::ProgramHeap heap_;
  console::BreakGuard break_guard_;
  console::Fader fader_;
  console::TextScreen text_screen_;
  console::StandardOutput output_;
  render::FrameBuffer frame_;
  render::Plasma plasma_;
  render::ScaleBlitter logo_;
  ShowState show_;
  uint8_t saved_row_ = 0;
};

}  // namespace intro
