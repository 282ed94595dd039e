#include "renderer_presenter.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <string>

namespace host {
namespace {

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

}  // namespace

Status RendererPresenter::Create(SDL_Window* window, std::unique_ptr<RendererPresenter>& made) {
  made.reset();
  std::unique_ptr<RendererPresenter> presenter(new RendererPresenter);
  presenter->window_ = window;
  SDL_Renderer*& renderer = presenter->renderer_;
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) return Status::NoDisplay("cannot draw in a window: " + QuotedUnlessPrintable(SDL_GetError()));
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RendererInfo info{};
  presenter->opengl_ =
      SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr && std::string(info.name) == "opengl";
  made = std::move(presenter);
  return Status::Ok();
}

RendererPresenter::~RendererPresenter() {
  if (dots_ != nullptr) SDL_DestroyTexture(dots_);
  if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

void RendererPresenter::OutputSize(int& width, int& height) const {
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) SDL_GetWindowSize(window_, &width, &height);
}

bool RendererPresenter::Fit(SDL_Texture*& texture, int access, int width, int height, bool linear) {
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

void RendererPresenter::Draw(const present::TexturePainter& painter, const present::Rect& area) {
  if (painter.look() == present::Look::Crt) return DrawEnlargedOnCpu(painter, area);
  shown_ = nullptr;
  // When the enlargement is the picture's area itself, the linear pass would copy it 1:1:
  // one nearest pass from the dots to the window is then the same picture.
  const bool enlargement_is_area = painter.width() == area.w && painter.height() == area.h;
  if (!enlargement_is_area && renderer_enlarges_ &&
      !Fit(enlarged_, SDL_TEXTUREACCESS_TARGET, painter.width(), painter.height(), true)) {
    renderer_enlarges_ = false;
  }
  if (!enlargement_is_area && !renderer_enlarges_) return DrawEnlargedOnCpu(painter, area);
  if (!Fit(dots_, SDL_TEXTUREACCESS_STREAMING, painter.dots_wide(), painter.dots_high(), false)) return Render(area);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(dots_, nullptr, &pixels, &pitch) != 0) return Render(area);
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
  Render(area);
}

void RendererPresenter::DrawEnlargedOnCpu(const present::TexturePainter& painter, const present::Rect& area) {
  shown_ = nullptr;
  // The CRT look is drawn at the area's size and copied as it is.
  const bool crt = painter.look() == present::Look::Crt;
  if (!Fit(enlarged_, SDL_TEXTUREACCESS_STREAMING, crt ? area.w : painter.width(), crt ? area.h : painter.height(),
           !crt)) {
    return Render(area);  // nothing to show it with; the window stays black
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(enlarged_, nullptr, &pixels, &pitch) != 0) return Render(area);
  if (crt) {
    painter.WriteCrtArgb(static_cast<uint32_t*>(pixels), pitch, area.w, area.h);
  } else {
    painter.WriteArgb(static_cast<uint32_t*>(pixels), pitch);
  }
  SDL_UnlockTexture(enlarged_);
  shown_ = enlarged_;
  Render(area);
}

void RendererPresenter::Render(const present::Rect& area) {
  int width = 0, height = 0;
  OutputSize(width, height);
  // Black around the picture, when there is room around it.
  if (shown_ == nullptr || area.w < width || area.h < height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (shown_ == nullptr) return;
  const SDL_Rect target{area.x, area.y, area.w, area.h};
  SDL_RenderCopy(renderer_, shown_, nullptr, &target);
}

void RendererPresenter::Present() { SDL_RenderPresent(renderer_); }

std::vector<uint32_t> RendererPresenter::ReadPixels(const present::Rect& area, int& width, int& height) {
  OutputSize(width, height);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  Render(area);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                           width * static_cast<int>(sizeof(uint32_t))) != 0) {
    pixels.clear();
  }
  return pixels;
}

}  // namespace host
