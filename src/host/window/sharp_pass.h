// The window's picture in one OpenGL pass of its own. The texture holds the picture's
// dots; a fragment shader gives each window pixel the colour that repeating every dot
// scale.x by scale.y times and then taking that enlargement linearly to the area would
// give it, from a single linear fetch: pixels inside a dot's block take the dot itself,
// pixels on a block's edge mix two dots as that linear pass would. The picture is the
// two-pass one at every size, for the cost of one pass over the window instead of two.
// At whole factors, where every pixel is the dot under its centre, a plain nearest copy
// takes the shader's place. With the CRT look, the look's shader (crt_shader.h) draws the
// dots at the area's size instead.
// It does: upload only the dots (or, drawn enlarged on the CPU, the enlargement with no
// further enlargement), clear around the area, swap at the retrace as SDL's vsync hint
// says. It does not: use SDL's renderer or its textures, or work without OpenGL 2.1 (the
// window then takes SDL's renderer, renderer_presenter.h).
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

class SharpPass final : public Presenter {
 public:
  // Makes an OpenGL context for `window` (made with SDL_WINDOW_OPENGL), its shader and
  // texture, into `pass`; fails, naming what is missing, where OpenGL 2.1 cannot be had.
  static Status Create(SDL_Window* window, std::unique_ptr<SharpPass>& pass);
  ~SharpPass() override;
  SharpPass(const SharpPass&) = delete;
  SharpPass& operator=(const SharpPass&) = delete;

  void OutputSize(int& width, int& height) const override;
  void Draw(const present::TexturePainter& painter, const present::Rect& area) override;
  void DrawEnlargedOnCpu(const present::TexturePainter& painter, const present::Rect& area) override;
  void Present() override;
  std::vector<uint32_t> ReadPixels(const present::Rect& area, int& width, int& height) override;

 private:
  struct Gl;
  SharpPass() = default;
  // Shows the picture `width` x `height` (ARGB8888 rows, `width` apart) in `area` of the
  // drawable, enlarged by `scale` before the linear pass, or by the CRT look's pass when
  // `crt`; black around it.
  void DrawPixels(const uint32_t* argb, int width, int height, present::Scale scale, const present::Rect& area,
                  bool crt);
  // Draws the last picture again (into a window whose size may have changed).
  void Redraw(const present::Rect& area);

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
  std::unique_ptr<Gl> gl_;
  unsigned program_ = 0;       // the sharp pass
  unsigned copy_program_ = 0;  // the nearest copy, at whole factors
  unsigned crt_program_ = 0;   // the CRT look
  unsigned texture_ = 0;
  unsigned in_use_ = 0;        // the program in use, with its texture filter
  bool crt_ = false;           // the texture's dots are drawn with the CRT look
  int texture_width_ = 0, texture_height_ = 0;
  present::Scale scale_;
  bool drawn_ = false;  // the texture holds a picture
  std::vector<uint32_t> staging_;  // the painter's pixels on their way to the texture
};

}  // namespace host
