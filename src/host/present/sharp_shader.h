// The fragment shader of the window's sharp pass (sharp_pass.h), without a version line:
// the window compiles it as GLSL 1.20, the web page as GLSL ES 1.00, so that both draw
// the same picture.
//
// Along each axis, in the enlargement's pixels, e is the output pixel's centre. The
// linear pass would mix the enlargement pixels whose centres are either side of e, and
// those differ only within half a pixel of the edge k * scale between dots k - 1 and k;
// there the pixel is dot k - 1 mixed with dot k by e - k * scale + 0.5, elsewhere it is
// one dot whole. One linear fetch at that fraction past dot k - 1's centre gives either.
// gl_FragCoord's centres (n + 0.5) and `step` (1 at whole factors) are exact, and so is
// e - k * scale + 0.5, which at whole factors is exactly 0 or 1; where the nearest edge
// k is in doubt, e is in a dot's middle and either edge gives that dot.
#pragma once

namespace present {

inline constexpr const char* kSharpFragmentShader = R"(
uniform sampler2D dots;
uniform vec2 per_dot;    // 1 / the texture's size in dots
uniform vec2 scale;      // the whole factors of the enlargement
uniform vec2 per_scale;  // 1 / scale
uniform vec2 step;       // enlargement pixels per output pixel
uniform vec2 top_left;   // the area's top left corner, in output coordinates from the bottom
void main() {
  vec2 e = vec2(gl_FragCoord.x - top_left.x, top_left.y - gl_FragCoord.y) * step;
  vec2 k = floor(e * per_scale + 0.5);
  vec2 fraction = clamp(e - k * scale + 0.5, 0.0, 1.0);
  gl_FragColor = texture2D(dots, (k - 0.5 + fraction) * per_dot);
}
)";

}  // namespace present
