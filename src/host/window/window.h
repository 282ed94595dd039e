// The window display's object: follows the emulated clock in real time, shows every
// picture that is due while there is time to, keeps text blinking while it waits, and
// feeds the window's keyboard to the emulated PC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "display.h"
#include "pacer.h"
#include "sdl_screen.h"
#include "texture_painter.h"
#include "window_settings.h"

namespace host {

class WindowDisplay final : public Display, private present::LiveScreen {
 public:
  WindowDisplay(std::unique_ptr<SdlScreen> screen, const WindowSettings& settings);

  void Attach(platform::Keyboard& keyboard) override;
  void OnPicture(const platform::Picture& picture) override { pacer_.OnPicture(picture); }
  void OnExit(int, uint64_t time_us) override { pacer_.OnExit(time_us); }
  int Finish(int exit_code) override;

  SdlScreen& screen() { return *screen_; }

 private:
  enum class UserDid { Nothing, PressedKey, Closed };

  // present::LiveScreen
  void Draw(const platform::Picture& picture, uint64_t time_us) override;
  void Wait(Clock::time_point until) override;

  UserDid HandleEvents();
  [[noreturn]] void Abort();

  std::unique_ptr<SdlScreen> screen_;
  platform::Keyboard* keyboard_ = nullptr;
  present::TexturePainter painter_;
  present::RealTimePacer pacer_;
};

// The display in a window of width x height (the default size when 0), into `display`.
Status OpenWindow(const WindowSettings& settings, int width, int height, std::unique_ptr<WindowDisplay>& display);

}  // namespace host
