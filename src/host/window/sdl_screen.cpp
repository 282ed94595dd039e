#include "sdl_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "renderer_presenter.h"
#include "sharp_pass.h"
#include "window_icon.h"
#include "window_module.h"

namespace host {
namespace {

// The largest multiple of 640x480 that leaves room on the desktop for the window's frame
// and the desktop's panels.
void DefaultSize(int& width, int& height) {
  constexpr int kRoom = 80;
  SDL_Rect usable{0, 0, 640, 480};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const int factor = std::max(1, std::min((usable.w - kRoom) / 640, (usable.h - kRoom) / 480));
  width = 640 * factor;
  height = 480 * factor;
}

constexpr Uint32 kWindowFlags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;

// The program's icon on the window, for the desktop's task bar and switcher.
void SetIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(kWindowIcon), kWindowIconSize,
                                                         kWindowIconSize, 32, kWindowIconSize * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;  // the window is still of use without it
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

Status SdlScreen::OpenVideo() {
  // The host's SIGINT stays the emulated Ctrl-C; SDL must not turn it into a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's class (X11's WM_CLASS, Wayland's app id) is the desktop entry's name, so
  // that the desktop finds the entry, and its icon, for the window; unless the user
  // names another.
  ::setenv("SDL_VIDEO_X11_WMCLASS", INTRO_APP_ID, 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", INTRO_APP_ID, 0);
  // Only a desktop session, unless the user names a driver: SDL would otherwise fall
  // back on its offscreen driver, and the show would play where nobody sees it.
  std::string where;
  if (EnvironmentSet("SDL_VIDEODRIVER")) {
    where = "SDL_VIDEODRIVER=" + Quoted(std::getenv("SDL_VIDEODRIVER"));
  } else {
    std::string drivers;
    if (EnvironmentSet("DISPLAY")) {
      drivers = "x11";
      where = "DISPLAY=" + Quoted(std::getenv("DISPLAY"));
    }
    if (EnvironmentSet("WAYLAND_DISPLAY")) {
      drivers += drivers.empty() ? "wayland" : ",wayland";
      where += where.empty() ? "WAYLAND_DISPLAY=" : " or WAYLAND_DISPLAY=";
      where += Quoted(std::getenv("WAYLAND_DISPLAY"));
    }
    if (drivers.empty()) {
      return Status::NoDisplay(
          "cannot open a window: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Status status = Status::NoDisplay("cannot open a window on " + where + ": " + QuotedUnlessPrintable(SDL_GetError()));
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // what a failed start left
    return status;
  }
  return Status::Ok();
}

void SdlScreen::CloseVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // With nothing else of SDL in use, let go of what it holds besides (its D-Bus link).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

Status SdlScreen::Open(const char* title, int width, int height, std::unique_ptr<SdlScreen>& opened) {
  opened.reset();
  std::unique_ptr<SdlScreen> screen(new SdlScreen);
  if (Status status = OpenVideo(); !status.ok()) return status;
  screen->video_open_ = true;
  if (width <= 0 || height <= 0) DefaultSize(width, height);
  // The shader pass, unless one of SDL's renderers is asked for by name; any of them
  // where the pass cannot be made.
  if (const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER); driver == nullptr || *driver == '\0') {
    screen->window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       kWindowFlags | SDL_WINDOW_OPENGL);
    std::unique_ptr<SharpPass> pass;
    if (screen->window_ != nullptr && SharpPass::Create(screen->window_, pass).ok()) {
      screen->presenter_ = std::move(pass);
      screen->sharp_pass_ = true;
    } else if (screen->window_ != nullptr) {
      SDL_DestroyWindow(screen->window_);
      screen->window_ = nullptr;
    }
  }
  if (screen->presenter_ == nullptr) {
    screen->window_ =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, kWindowFlags);
    if (screen->window_ == nullptr) {
      return Status::NoDisplay("cannot open a window: " + QuotedUnlessPrintable(SDL_GetError()));
    }
    std::unique_ptr<RendererPresenter> renderer;
    if (Status status = RendererPresenter::Create(screen->window_, renderer); !status.ok()) return status;
    screen->presenter_ = std::move(renderer);
  }
  SDL_SetWindowMinimumSize(screen->window_, 320, 240);
  SetIcon(screen->window_);
  opened = std::move(screen);
  return Status::Ok();
}

SdlScreen::~SdlScreen() {
  presenter_.reset();  // before the window it draws in
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (video_open_) CloseVideo();
}

void SdlScreen::Show() {
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
}

void SdlScreen::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

void SdlScreen::OutputSize(int& width, int& height) const { presenter_->OutputSize(width, height); }

present::Rect SdlScreen::PictureArea() const {
  int width = 0, height = 0;
  OutputSize(width, height);
  return present::Letterbox43(width, height);
}

int SdlScreen::RefreshHz() const {
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    return mode.refresh_rate;
  }
  return 60;
}

void SdlScreen::Draw(const present::TexturePainter& painter) { presenter_->Draw(painter, PictureArea()); }

void SdlScreen::DrawEnlargedOnCpu(const present::TexturePainter& painter) {
  presenter_->DrawEnlargedOnCpu(painter, PictureArea());
}

void SdlScreen::Present() { presenter_->Present(); }

std::vector<uint32_t> SdlScreen::ReadPixels(int& width, int& height) {
  return presenter_->ReadPixels(PictureArea(), width, height);
}

}  // namespace host
