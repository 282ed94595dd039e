#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "atomic_file.h"

namespace record {
namespace {

// Failures are reported by the caller, naming the file; libpng says nothing itself.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Kept apart from any C++ object with a destructor: libpng leaves it by longjmp.
bool WriteRows(png_structp png, png_infop info, FILE* file, const raster::IndexedImage& image,
               const png_color* palette, const PngOptions& options, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 256);
  // A pixel 5 wide and 6 high: 6 of them per unit across for every 5 down.
  if (options.vga_pixel_aspect) png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  png_set_compression_level(png, options.compression);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // best for palette images
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

host::Status WritePalettePng(FILE* file, const std::string& path, const raster::IndexedImage& image,
                            const platform::DacImage& dac, const PngOptions& options) {
  const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(dac);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {colours[i].r, colours[i].g, colours[i].b};
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data() + static_cast<size_t>(y) * image.width);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return host::CannotWrite(path, ENOMEM);
  }
  errno = 0;
  const bool ok = WriteRows(png, info, file, image, palette, options, rows.data());
  const int error = errno;
  png_destroy_write_struct(&png, &info);
  if (!ok || std::ferror(file)) return host::CannotWrite(path, error != 0 ? error : EIO);
  return host::Status::Ok();
}

}  // namespace record
