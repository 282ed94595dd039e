// Build tool: turns the logo PNG (8-bit greyscale, each value a palette index, 0
// transparent) into the C++ table the intro draws. Refuses an image that does not fit.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "logo.h"

namespace {

// The size the show is compiled for.
constexpr int kWidth = render::kLogoWidth;
constexpr int kHeight = render::kLogoHeight;

int Fail(const char* what) {
  std::fprintf(stderr, "logo_table: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: logo_table LOGO.png OUTPUT.cpp");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) return Fail(image.message);
  if (image.width != kWidth || image.height != kHeight) {
    return Fail(("the logo must be " + std::to_string(kWidth) + "x" + std::to_string(kHeight)).c_str());
  }
  if (image.format != PNG_FORMAT_GRAY) return Fail("the logo must be 8-bit greyscale without alpha");
  std::vector<unsigned char> pixels(kWidth * kHeight);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), kWidth, nullptr)) return Fail(image.message);

  std::vector<bool> row_opaque(kHeight), column_opaque(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char v = pixels[y * kWidth + x];
      if (v > 127) return Fail("logo values must be palette indices 0..127");
      if (v != 0) row_opaque[y] = column_opaque[x] = true;
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    if (!row_opaque[y]) return Fail("every row of the logo needs an opaque pixel");
  }
  for (int x = 0; x < kWidth; ++x) {
    if (!column_opaque[x]) return Fail("every column of the logo needs an opaque pixel");
  }

  FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return Fail("cannot write the output file");
  std::fprintf(out, "// Made from the logo PNG by logo_table. Do not edit.\n#include \"logo.h\"\n\n");
  std::fprintf(out, "namespace render {\n\nconst uint8_t kLogoBitmap[kLogoWidth * kLogoHeight] = {\n");
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::fprintf(out, "%d,%s", pixels[y * kWidth + x], (x % 24 == 23 || x == kWidth - 1) ? "\n" : "");
    }
  }
  std::fprintf(out, "};\n\n}  // namespace render\n");
  if (std::fclose(out) != 0) return Fail("cannot write the output file");
  return 0;
}
