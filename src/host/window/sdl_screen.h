// The window on the host's desktop: an SDL window whose renderer shows one streaming
// texture in the largest 4:3 area of the window, black around it, as a VGA monitor
// fills its screen whatever the mode's dots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "status.h"
#include "texture_painter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

class SdlScreen {
 public:
  // Opens the video subsystem and a hidden window of width x height (when 0, the largest
  // multiple of 640x480 that fits the desktop comfortably) into `screen`. Fails when there
  // is no display to open it on.
  static Status Open(const char* title, int width, int height, std::unique_ptr<SdlScreen>& screen);
  // Opens SDL's video subsystem on the desktop's X11 or Wayland session, or on the driver
  // named in SDL_VIDEODRIVER. Fails when there is none.
  static Status OpenVideo();
  static void CloseVideo();
  ~SdlScreen();
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  void Show();
  void ToggleFullScreen();

  // The size of the window's drawable area in pixels, and the 4:3 part of it that shows
  // the picture.
  void OutputSize(int& width, int& height) const;
  raster::Rect PictureArea() const;

  // The monitor's refresh rate (60 when it does not say).
  int RefreshHz() const;

  // Puts the painter's pixels on the window (not yet presented); then Present shows them
  // at the monitor's next vertical retrace.
  void Draw(const TexturePainter& painter);
  void Present();

  // The drawable area's pixels as ARGB8888 rows, after drawing the last texture again.
  std::vector<uint32_t> ReadPixels(int& width, int& height);

 private:
  SdlScreen() = default;
  void Render();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  bool video_open_ = false;
};

}  // namespace host
