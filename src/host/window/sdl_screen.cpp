#include "sdl_screen.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// SDL keeps a D-Bus link from the first start of its video on; libdbus lets go of its
// buffers only in dbus_shutdown, which SDL 2 never calls. Not a leak of ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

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

// SDL's OpenGL renderer asks for its textures as GL_RGBA8, which Mesa keeps as RGBA
// bytes: every upload of our BGRA pixels is then converted pixel by pixel, and the
// nearest pass into the enlargement cannot take the software rasterizer's plain-copy
// path, which wants BGRA on both sides. Storage asked for in the pixels' own byte order
// (an unsized GL_RGBA given as GL_BGRA) is kept as BGRA; the filter and wrap settings
// belong to the texture object and stay as SDL set them.
void StoreAsBgra(SDL_Texture* texture, int width, int height) {
  using TexImage2D = void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  const auto tex_image = reinterpret_cast<TexImage2D>(SDL_GL_GetProcAddress("glTexImage2D"));
  if (tex_image == nullptr || SDL_GL_BindTexture(texture, nullptr, nullptr) != 0) return;
  tex_image(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  SDL_GL_UnbindTexture(texture);
}

constexpr Uint32 kWindowFlags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

Status SdlScreen::OpenVideo() {
  // The host's SIGINT stays the emulated Ctrl-C; SDL must not turn it into a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only a desktop session, unless the user names a driver: SDL would otherwise fall
  // back on its offscreen driver, and the show would play where nobody sees it.
  std::string where;
  if (Set("SDL_VIDEODRIVER")) {
    where = std::string("SDL_VIDEODRIVER=") + std::getenv("SDL_VIDEODRIVER");
  } else {
    std::string drivers;
    if (Set("DISPLAY")) {
      drivers = "x11";
      where = std::string("DISPLAY=") + std::getenv("DISPLAY");
    }
    if (Set("WAYLAND_DISPLAY")) {
      drivers += drivers.empty() ? "wayland" : ",wayland";
      where += where.empty() ? "WAYLAND_DISPLAY=" : " or WAYLAND_DISPLAY=";
      where += std::getenv("WAYLAND_DISPLAY");
    }
    if (drivers.empty()) {
      return Status::NoDisplay(
          "cannot open a window: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Status status = Status::NoDisplay("cannot open a window on " + where + ": " + SDL_GetError());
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
    if (screen->window_ != nullptr && !SharpPass::Create(screen->window_, screen->sharp_).ok()) {
      SDL_DestroyWindow(screen->window_);
      screen->window_ = nullptr;
    }
  }
  if (screen->sharp_ == nullptr) {
    if (Status status = screen->OpenRenderer(title, width, height); !status.ok()) return status;
  }
  SDL_SetWindowMinimumSize(screen->window_, 320, 240);
  opened = std::move(screen);
  return Status::Ok();
}

Status SdlScreen::OpenRenderer(const char* title, int width, int height) {
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, kWindowFlags);
  if (window_ == nullptr) return Status::NoDisplay(std::string("cannot open a window: ") + SDL_GetError());
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return Status::NoDisplay(std::string("cannot draw in a window: ") + SDL_GetError());
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RendererInfo info{};
  opengl_ = SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr && std::string(info.name) == "opengl";
  return Status::Ok();
}

SdlScreen::~SdlScreen() {
  sharp_.reset();
  if (dots_ != nullptr) SDL_DestroyTexture(dots_);
  if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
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

void SdlScreen::OutputSize(int& width, int& height) const {
  if (sharp_ != nullptr) return sharp_->OutputSize(width, height);
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) SDL_GetWindowSize(window_, &width, &height);
}

raster::Rect SdlScreen::PictureArea() const {
  int width = 0, height = 0;
  OutputSize(width, height);
  return raster::Letterbox43(width, height);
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

bool SdlScreen::Fit(SDL_Texture*& texture, int access, int width, int height, bool linear) {
  if (texture != nullptr) {
    int now_access = 0, now_width = 0, now_height = 0;
    SDL_QueryTexture(texture, nullptr, &now_access, &now_width, &now_height);
    if (now_access == access && now_width == width && now_height == height) return true;
    SDL_DestroyTexture(texture);
  }
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, width, height);
  if (texture == nullptr) return false;
  if (opengl_) StoreAsBgra(texture, width, height);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);  // every pixel is opaque
  SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  return true;
}

void SdlScreen::Draw(const TexturePainter& painter) {
  if (sharp_ != nullptr) {
    staging_.resize(static_cast<size_t>(painter.dots_wide()) * painter.dots_high());
    painter.WriteDotsArgb(staging_.data(), painter.dots_wide() * static_cast<int>(sizeof(uint32_t)));
    return sharp_->Draw(staging_.data(), painter.dots_wide(), painter.dots_high(), painter.scale(), PictureArea());
  }
  shown_ = nullptr;
  // When the enlargement is the picture's area itself, the linear pass would copy it 1:1:
  // one nearest pass from the dots to the window is then the same picture.
  const raster::Rect area = PictureArea();
  const bool enlargement_is_area = painter.width() == area.w && painter.height() == area.h;
  if (!enlargement_is_area && renderer_enlarges_ &&
      !Fit(enlarged_, SDL_TEXTUREACCESS_TARGET, painter.width(), painter.height(), true)) {
    renderer_enlarges_ = false;
  }
  if (!enlargement_is_area && !renderer_enlarges_) return DrawEnlargedOnCpu(painter);
  if (!Fit(dots_, SDL_TEXTUREACCESS_STREAMING, painter.dots_wide(), painter.dots_high(), false)) return Render();
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(dots_, nullptr, &pixels, &pitch) != 0) return Render();
  painter.WriteDotsArgb(static_cast<uint32_t*>(pixels), pitch);
  SDL_UnlockTexture(dots_);
  if (enlargement_is_area) {
    shown_ = dots_;
  } else {
    // Whole factors, nearest neighbour: every dot a block of scale().x by scale().y.
    if (SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
      SDL_RenderCopy(renderer_, dots_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
    }
    shown_ = enlarged_;
  }
  Render();
}

void SdlScreen::DrawEnlargedOnCpu(const TexturePainter& painter) {
  if (sharp_ != nullptr) {
    // The enlargement as the pass's texture, enlarged no further: the linear pass alone.
    staging_.resize(static_cast<size_t>(painter.width()) * painter.height());
    painter.WriteArgb(staging_.data(), painter.width() * static_cast<int>(sizeof(uint32_t)));
    return sharp_->Draw(staging_.data(), painter.width(), painter.height(), Scale{}, PictureArea());
  }
  shown_ = nullptr;
  if (!Fit(enlarged_, SDL_TEXTUREACCESS_STREAMING, painter.width(), painter.height(), true)) {
    return Render();  // nothing to show it with; the window stays black
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(enlarged_, nullptr, &pixels, &pitch) != 0) return Render();
  painter.WriteArgb(static_cast<uint32_t*>(pixels), pitch);
  SDL_UnlockTexture(enlarged_);
  shown_ = enlarged_;
  Render();
}

void SdlScreen::Render() {
  int width = 0, height = 0;
  OutputSize(width, height);
  const raster::Rect area = raster::Letterbox43(width, height);
  // Black around the picture, when there is room around it.
  if (shown_ == nullptr || area.w < width || area.h < height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (shown_ == nullptr) return;
  const SDL_Rect target{area.x, area.y, area.w, area.h};
  SDL_RenderCopy(renderer_, shown_, nullptr, &target);
}

void SdlScreen::Present() {
  if (sharp_ != nullptr) return sharp_->Present();
  SDL_RenderPresent(renderer_);
}

std::vector<uint32_t> SdlScreen::ReadPixels(int& width, int& height) {
  if (sharp_ != nullptr) return sharp_->ReadPixels(PictureArea(), width, height);
  OutputSize(width, height);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  Render();
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                           width * static_cast<int>(sizeof(uint32_t))) != 0) {
    pixels.clear();
  }
  return pixels;
}

}  // namespace host
