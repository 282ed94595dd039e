// The window display's object: follows the emulated clock in real time, shows every
// picture that is due while there is time to, keeps text blinking while it waits, and
// feeds the window's keyboard to the emulated PC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "display.h"
#include "pacer.h"
#include "picture_copy.h"
#include "sdl_screen.h"
#include "texture_painter.h"

namespace host {

class WindowDisplay final : public Display {
 public:
  WindowDisplay(std::unique_ptr<SdlScreen> screen, const DisplaySettings& settings);

  void Attach(platform::Keyboard& keyboard) override;
  void OnPicture(const platform::Picture& picture) override;
  int Finish(int exit_code) override;

  SdlScreen& screen() { return *screen_; }

 private:
  enum class UserDid { Nothing, PressedKey, Closed };

  UserDid HandleEvents();
  // Shows what is on screen until the pacer's virtual time `due_us`.
  void HoldUntil(uint64_t due_us);
  // Draws again when the picture is waiting to be drawn, the window changed or text
  // blinks, and there is time to.
  void Refresh(uint64_t pacer_now_us);
  void Draw(uint64_t time_us);
  uint64_t Due(uint64_t time_us) const;
  uint64_t PacerNow() const;
  uint64_t EmulatedTime(uint64_t pacer_us) const;
  [[noreturn]] void Abort();

  std::unique_ptr<SdlScreen> screen_;
  platform::Keyboard* keyboard_ = nullptr;
  TexturePainter painter_;
  PictureCopy shown_;  // what the VGA shows
  Pacer pacer_;
  Pace pace_;
  double speed_;

  bool started_ = false;
  bool dirty_ = false;             // the picture kept has not been drawn yet
  bool blink_on_ = false, cursor_on_ = false;  // the phases last drawn
  uint64_t anchor_us_ = 0;         // a pacer time at or before now
  double shift_us_ = 0;            // pacer time minus emulated time (--pace display)
  double display_frame_us_ = 0;    // one refresh of the monitor, in virtual time
};

// The display in a window of width x height (the default size when 0), into `display`.
Status OpenWindow(const DisplaySettings& settings, int width, int height, std::unique_ptr<WindowDisplay>& display);

}  // namespace host
