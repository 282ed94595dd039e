// How the window's picture reaches its drawable area: one small interface with two
// implementations, the OpenGL pass of our own (SharpPass, sharp_pass.h) and SDL's
// renderer (RendererPresenter, renderer_presenter.h). SdlScreen picks one when it opens
// the window; both give the same picture.
#pragma once

#include <cstdint>
#include <vector>

#include "texture_painter.h"
#include "fit.h"

namespace host {

class Presenter {
 public:
  virtual ~Presenter() = default;

  // The size of the window's drawable area in pixels.
  virtual void OutputSize(int& width, int& height) const = 0;
  // Puts the painter's picture in `area` of the drawable, black around it, not yet
  // presented: the picture's dots, enlarged by the painter's scale and then linearly to
  // the area.
  virtual void Draw(const present::TexturePainter& painter, const present::Rect& area) = 0;
  // The same picture, enlarged on the CPU and uploaded whole (what the renderer falls
  // back on when it cannot draw into a texture).
  virtual void DrawEnlargedOnCpu(const present::TexturePainter& painter, const present::Rect& area) = 0;
  // Shows what was drawn, at the monitor's next vertical retrace.
  virtual void Present() = 0;
  // The drawable's pixels as ARGB8888 rows from the top, after drawing the last picture
  // again in `area`.
  virtual std::vector<uint32_t> ReadPixels(const present::Rect& area, int& width, int& height) = 0;
};

}  // namespace host
