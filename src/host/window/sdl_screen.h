// The window on the host's desktop: an SDL window that shows the picture in the largest
// 4:3 area of the window, black around it, as a VGA monitor fills its screen whatever
// the mode's dots. Each frame uploads only the picture's dots (320x200 or 720x400).
// Where OpenGL 2.1 is to be had, one shader pass of our own (SharpPass) takes them to
// the area. Otherwise, or when SDL_RENDER_DRIVER names one of SDL's renderers, SDL's
// renderer does (RendererPresenter). The presenter is chosen once, when the window is
// opened; both give the same picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presenter.h"
#include "status.h"
#include "texture_painter.h"

struct SDL_Window;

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
  present::Rect PictureArea() const;

  // The monitor's refresh rate (60 when it does not say).
  int RefreshHz() const;

  // Whether the window draws with its own shader pass rather than an SDL renderer.
  bool sharp_pass() const { return sharp_pass_; }

  // Puts the painter's picture on the window (not yet presented); then Present shows it
  // at the monitor's next vertical retrace.
  void Draw(const present::TexturePainter& painter);
  void Present();
  // The same picture, enlarged on the CPU and uploaded whole: what Draw falls back on
  // when the renderer cannot draw into a texture.
  void DrawEnlargedOnCpu(const present::TexturePainter& painter);

  // The drawable area's pixels as ARGB8888 rows, after drawing the last texture again.
  std::vector<uint32_t> ReadPixels(int& width, int& height);

 private:
  SdlScreen() = default;

  SDL_Window* window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  bool sharp_pass_ = false;  // the presenter is the shader pass
  bool video_open_ = false;
};

}  // namespace host
