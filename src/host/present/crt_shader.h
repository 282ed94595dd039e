// The fragment shader of the CRT look (crt.h, docs/crt.md), without a version line: the
// window compiles it as GLSL 1.20, the web page as GLSL ES 1.00. Every figure is a
// uniform, set from CrtFor's CrtSetup, and every step is CrtPainter's, in the same order:
// the picture the CPU draws is what the shader is tested against.
//
// The texture holds the picture's dots, fetched nearest at their centres. Every choice of
// which dots or lines a pixel takes is made where their shares are 0, so that a position
// a little off either way gives the same light: the two dots either side of the dot edge
// nearest u (the spot reaches half a dot at most), the two scan lines about y (a beam
// reaches one line at most).
#pragma once

namespace present {

inline constexpr const char* kCrtFragmentShader = R"(
uniform sampler2D dots;
uniform vec2 dots_size;        // the picture, in dots
uniform vec2 top_left;         // the area's top left corner, in output coordinates from the bottom
uniform float dots_per_px;     // across
uniform float down_per_px;     // down: scan lines per pixel with beams, dot rows without
uniform float rows_per_line;   // dot rows per scan line
uniform float beams;           // 1: the scan lines as beams; 0: the dot rows, sharp
uniform vec2 spot;             // the spot's reach, across in dots, down in dot rows (at most 0.5)
uniform float dim_beam;        // a black line's beam height, in scan lines
uniform float triad;           // the grille's triad in pixels; 0: none
uniform float grille;
uniform mat3 phosphors;        // sRGB's linear light from the phosphors'

// The spot's profile 1 - 3t^2 + 2|t|^3 integrated from -1 to t.
float edge(float t) {
  float a = min(abs(t), 1.0);
  return 0.5 + sign(t) * (a - a * a * a + 0.5 * a * a * a * a);
}

// The tube's light for a dot; none outside the picture.
vec3 tube(float x, float row) {
  float inside = step(0.0, x) * step(x, dots_size.x - 1.0) * step(0.0, row) * step(row, dots_size.y - 1.0);
  vec3 v = texture2D(dots, (vec2(x, row) + 0.5) / dots_size).rgb;
  vec3 curve = pow((v + 0.055) * (1.0 / 1.055), vec3(2.4));
  return mix(v * (1.0 / 12.92), curve, step(0.04045, v)) * inside;
}

// A dot row's light at u dots across: the dots either side of the nearest dot edge k, by
// the spot's shares.
vec3 row_light(float row, float u) {
  float k = floor(u + 0.5);
  float b = edge((u - k) / spot.x);
  return tube(k - 1.0, row) * (1.0 - b) + tube(k, row) * b;
}

// A scan line's beam at distance d (in scan lines) from its centre.
vec3 beam(float line, float d, float u) {
  vec3 c = row_light(floor((line + 0.5) * rows_per_line), u);
  vec3 height = dim_beam + (1.0 - dim_beam) * c * (2.0 - c);
  vec3 t = min(abs(d) * (1.0 / height), 1.0);
  return c / height * (1.0 - t * t * (3.0 - 2.0 * t));
}

vec3 encode(vec3 light) {
  vec3 curve = 1.055 * pow(max(light, vec3(0.0031308)), vec3(1.0 / 2.4)) - 0.055;
  return mix(12.92 * light, curve, step(0.0031308, light));
}

void main() {
  vec2 p = vec2(gl_FragCoord.x - top_left.x, top_left.y - gl_FragCoord.y);
  float u = p.x * dots_per_px;
  float down = p.y * down_per_px;
  vec3 light;
  if (beams > 0.5) {
    float first = floor(down - 0.5);
    light = beam(first, down - (first + 0.5), u) + beam(first + 1.0, down - (first + 1.5), u);
  } else {
    float k = floor(down + 0.5);
    float b = edge((down - k) / spot.y);
    light = row_light(k - 1.0, u) * (1.0 - b) + row_light(k, u) * b;
  }
  light = clamp(light, 0.0, 1.0);
  if (triad > 0.0) {
    float stripe = floor(mod(p.x, triad) * 3.0 / triad);
    vec3 own = vec3(step(stripe, 0.5), step(0.5, stripe) * step(stripe, 1.5), step(1.5, stripe));
    light += grille * (3.0 * own - 1.0) * min(light, (1.0 - light) * 0.5);
  }
  gl_FragColor = vec4(encode(clamp(phosphors * light, 0.0, 1.0)), 1.0);
}
)";

}  // namespace present
