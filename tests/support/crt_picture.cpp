// The CRT look of a picture as the model draws it on the CPU (present/crt.h), for the web
// page's tests, which compare the page's shader with it: the picture's dots as RGB on
// standard input, after a line giving their size, and the look at WIDTH x HEIGHT as RGB
// on standard output.
//   crt_picture WIDTH HEIGHT < "DOTS_WIDE DOTS_HIGH\n" DOTS_WIDE*DOTS_HIGH*3 bytes
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crt.h"

int main(int argc, char** argv) {
  int dots_wide = 0, dots_high = 0;
  const int width = argc == 3 ? std::atoi(argv[1]) : 0, height = argc == 3 ? std::atoi(argv[2]) : 0;
  if (width <= 0 || height <= 0 || std::scanf("%d %d", &dots_wide, &dots_high) != 2 || std::getchar() != '\n' ||
      dots_wide <= 0 || dots_high <= 0) {
    std::fprintf(stderr, "usage: crt_picture WIDTH HEIGHT < \"DOTS_WIDE DOTS_HIGH\\n\" RGB\n");
    return 2;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(dots_wide) * dots_high * 3);
  if (std::fread(rgb.data(), 1, rgb.size(), stdin) != rgb.size()) {
    std::fprintf(stderr, "crt_picture: fewer than %zu bytes of dots\n", rgb.size());
    return 1;
  }
  // The dots' colours as a palette: a picture of the PC's has 256 at most.
  raster::IndexedImage dots{dots_wide, dots_high, std::vector<uint8_t>(rgb.size() / 3)};
  std::array<raster::Rgb, 256> palette{};
  int colours = 0;
  for (size_t i = 0; i < dots.pixels.size(); ++i) {
    const raster::Rgb c{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    int k = 0;
    while (k < colours && !(palette[static_cast<size_t>(k)] == c)) ++k;
    if (k == colours) {
      if (colours == 256) {
        std::fprintf(stderr, "crt_picture: more than 256 colours\n");
        return 1;
      }
      palette[static_cast<size_t>(colours++)] = c;
    }
    dots.pixels[i] = static_cast<uint8_t>(k);
  }
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  present::CrtPainter(8).Paint(dots, palette, width, height, present::kRgbBytes, out.data(),
                               static_cast<size_t>(width) * 3);
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
