// The window's picture through SDL's renderer (any of them: OpenGL, OpenGL ES, software),
// where the OpenGL pass cannot be had or SDL_RENDER_DRIVER names a renderer. It repeats
// the picture's dots to the painter's integer enlargement in a target texture with a
// nearest pass, then takes that to the area with the renderer's linear pass; when the
// enlargement is the area itself, it repeats the dots straight into the window. Where
// the renderer cannot draw into a texture, the enlargement is made on the CPU. The CRT
// look is drawn on the CPU at the area's size (crt.h) and copied to the window as it is.
// It does: keep SDL's OpenGL renderer's textures as BGRA, so that uploads are copies;
// clear around the area; present with vsync when the renderer has it. It does not: make
// an OpenGL context of its own, or draw the pass's picture in one pass.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "presenter.h"
#include "status.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

class RendererPresenter final : public Presenter {
 public:
  // Makes a renderer for `window` (made without SDL_WINDOW_OPENGL), the best one SDL has,
  // into `presenter`; fails when SDL has none.
  static Status Create(SDL_Window* window, std::unique_ptr<RendererPresenter>& presenter);
  ~RendererPresenter() override;
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  void OutputSize(int& width, int& height) const override;
  void Draw(const present::TexturePainter& painter, const present::Rect& area) override;
  void DrawEnlargedOnCpu(const present::TexturePainter& painter, const present::Rect& area) override;
  void Present() override;
  std::vector<uint32_t> ReadPixels(const present::Rect& area, int& width, int& height) override;

 private:
  RendererPresenter() = default;
  // Clears around `area` and copies what is shown into it.
  void Render(const present::Rect& area);
  // (Re)makes `texture` when its size or access differs; false when it cannot be made.
  bool Fit(SDL_Texture*& texture, int access, int width, int height, bool linear);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* dots_ = nullptr;      // the picture's dots, streamed each frame
  SDL_Texture* enlarged_ = nullptr;  // the enlargement
  SDL_Texture* shown_ = nullptr;     // what the window shows: the enlargement, or the dots
                                     // when the enlargement is the picture's area itself
  bool renderer_enlarges_ = true;    // until a render target cannot be made
  bool opengl_ = false;              // SDL's OpenGL renderer, whose textures are kept as BGRA
};

}  // namespace host
