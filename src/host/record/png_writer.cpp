/*
 * Encodes pictures with a libpng found at run time, giving it memory from a block that each
 * PngWriter reuses. Both public Write methods lead to the private one, which builds the row
 * pointers, creates libpng's structures and calls WriteRows. libpng's errors leave WriteRows by
 * longjmp and come back as false, which becomes a status naming the path. After each picture the
 * structures are destroyed first and the block reset second. The loaded function table is shared
 * by all writers; the block and rows belong to one writer, so each thread needs its own.
 */
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "lazy_library.h"

namespace record {
namespace {

// libpng, loaded when the first picture is to be written rather than with the program:
// most runs write none, and loading it (with the maths library it needs) would take a
// headless run a good part of its start-up.
struct Libpng {
  // decltype takes only the type from png.h and never evaluates the function's name, so these
  // members do not make the program link against libpng.
  decltype(&png_create_write_struct_2) create_write_struct_2;
  decltype(&png_get_mem_ptr) get_mem_ptr;
  decltype(&png_create_info_struct) create_info_struct;
  decltype(&png_destroy_write_struct) destroy_write_struct;
  decltype(&png_set_longjmp_fn) set_longjmp_fn;
  decltype(&png_longjmp) longjmp;
  decltype(&png_init_io) init_io;
  decltype(&png_set_IHDR) set_IHDR;
  decltype(&png_set_PLTE) set_PLTE;
  decltype(&png_set_pHYs) set_pHYs;
  decltype(&png_set_compression_level) set_compression_level;
  decltype(&png_set_filter) set_filter;
  decltype(&png_set_compression_strategy) set_compression_strategy;
  decltype(&png_set_rows) set_rows;
  decltype(&png_write_png) write_png;
};

// The library of the version the program was built with, by its soname: libpng16.so.16.
#define INTRO_TEXT_OF(number) #number
// The second step lets the argument expand before # turns it into text; with one macro the name
// would hold the words PNG_LIBPNG_VER_DLLNUM instead of the number.
#define INTRO_TEXT(number) INTRO_TEXT_OF(number)
constexpr char kLibpngName[] = "libpng" INTRO_TEXT(PNG_LIBPNG_VER_DLLNUM) ".so." INTRO_TEXT(PNG_LIBPNG_VER_SONUM);

struct LoadedLibpng {
  Libpng functions{};
  std::string error;  // empty when loaded
};

// The static is initialised once even when several threads arrive together. A failure is kept as
// well and not tried again. Callers must see an empty error before using the functions, since the
// search stops at the first one not found and leaves the rest null.
const LoadedLibpng& Loaded() {
  static const LoadedLibpng loaded = [] {
    LoadedLibpng l;
    host::LazyLibrary library(kLibpngName);
    Libpng& f = l.functions;
    const bool all = library.Find(f.create_write_struct_2, "png_create_write_struct_2") &&
                     library.Find(f.get_mem_ptr, "png_get_mem_ptr") &&
                     library.Find(f.create_info_struct, "png_create_info_struct") &&
                     library.Find(f.destroy_write_struct, "png_destroy_write_struct") &&
                     library.Find(f.set_longjmp_fn, "png_set_longjmp_fn") && library.Find(f.longjmp, "png_longjmp") &&
                     library.Find(f.init_io, "png_init_io") && library.Find(f.set_IHDR, "png_set_IHDR") &&
                     library.Find(f.set_PLTE, "png_set_PLTE") && library.Find(f.set_pHYs, "png_set_pHYs") &&
                     library.Find(f.set_compression_level, "png_set_compression_level") &&
                     library.Find(f.set_filter, "png_set_filter") &&
                     library.Find(f.set_compression_strategy, "png_set_compression_strategy") && library.Find(f.set_rows, "png_set_rows") &&
                     library.Find(f.write_png, "png_write_png");
    if (!all) {
      l.error = std::string("cannot write PNG pictures: ") + kLibpngName +
                " cannot be loaded (Debian's libpng16-16): " + library.error();
    }
    return l;
  }();
  return loaded;
}

// Failures are reported by the caller, naming the file; libpng says nothing itself.
void OnPngError(png_structp png, png_const_charp) { Loaded().functions.longjmp(png, 1); }
// Returning lets libpng carry on after a warning, whereas OnPngError must not return.
void OnPngWarning(png_structp, png_const_charp) {}

// The memory pointer is the PngWriter that was passed as `this` to create_write_struct_2.
png_voidp TakeMemory(png_structp png, png_alloc_size_t bytes) {
  return static_cast<PngWriter*>(Loaded().functions.get_mem_ptr(png))->Take(bytes);
}
void GiveMemory(png_structp png, png_voidp memory) {
  static_cast<PngWriter*>(Loaded().functions.get_mem_ptr(png))->Give(memory);
}

// Kept apart from any C++ object with a destructor: libpng leaves it by longjmp. Without
// a palette, the rows are RGB.
bool WriteRows(const Libpng& lib, png_structp png, png_infop info, FILE* file, int width, int height,
               const png_color* palette, const PngOptions& options, png_bytep* rows) {
  // setjmp returns 0 when first called. An error in any libpng call below jumps back here with 1,
  // and the caller then destroys the structures.
  if (setjmp(*lib.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;
  lib.init_io(png, file);
  lib.set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) lib.set_PLTE(png, info, palette, 256);
  // A pixel 5 wide and 6 high: 6 of them per unit across for every 5 down.
  if (options.vga_pixel_aspect) lib.set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  lib.set_compression_level(png, options.compression);
  if (options.rows_repeat) {
    lib.set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    lib.set_compression_strategy(png, Z_RLE);
  } else if (palette != nullptr) {
    lib.set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // best for most palette pictures
  } else {
    lib.set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);  // libpng chooses, row by row
  }
  // write_png takes the rows from info, so they must be set before it; it then writes the whole
  // file, from signature to end chunk.
  lib.set_rows(png, info, rows);
  lib.write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

host::Status LoadPngWriter() {
  const LoadedLibpng& loaded = Loaded();
  return loaded.error.empty() ? host::Status::Ok() : host::Status::CannotWrite(loaded.error);
}

PngWriter::PngWriter() = default;
PngWriter::~PngWriter() = default;

// Sizes are rounded up so that the next piece is aligned for any type: with an alignment of 16, a
// request for 20 bytes takes 32. A null from malloc goes back to libpng, which treats it as out of
// memory.
void* PngWriter::Take(size_t bytes) {
  constexpr size_t kAlign = alignof(std::max_align_t);
  bytes = (bytes + kAlign - 1) / kAlign * kAlign;
  // Counts the requests that overflow the block too, so that Reset learns what the whole picture
  // needed. Pieces given back are not subtracted, because the block does not reuse them within a
  // picture.
  wanted_ += bytes;
  if (bytes <= capacity_ - used_) {
    void* memory = reinterpret_cast<std::byte*>(block_.get()) + used_;
    used_ += bytes;
    return memory;
  }
  return std::malloc(bytes);
}

void PngWriter::Give(void* memory) {
  const auto* byte = static_cast<const std::byte*>(memory);
  const auto* first = reinterpret_cast<const std::byte*>(block_.get());
  // Only what came from malloc is freed here; passing free a pointer into the block would corrupt
  // the heap.
  if (byte < first || byte >= first + capacity_) std::free(memory);  // the block's is given back at Reset
}

// Call it only when libpng holds nothing from this writer, since the block may be replaced. The
// block grows but never shrinks.
void PngWriter::Reset() {
  used_ = 0;
  if (wanted_ > capacity_) {
    // Rounds up to whole units: with units of 32 bytes, 112 wanted bytes make 4 units, a capacity
    // of 128.
    const size_t units = (wanted_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    block_ = std::make_unique_for_overwrite<std::max_align_t[]>(units);
    capacity_ = units * sizeof(std::max_align_t);
  }
  wanted_ = 0;
}

host::Status PngWriter::Write(FILE* file, const std::string& path, const raster::IndexedImage& image,
                              const platform::DacImage& dac, const PngOptions& options) {
  const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(dac);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {colours[i].r, colours[i].g, colours[i].b};
  return Write(file, path, image.width, image.height, image.pixels.data(), static_cast<size_t>(image.width), palette,
               options);
}

host::Status PngWriter::WriteRgb(FILE* file, const std::string& path, int width, int height, const uint8_t* rgb,
                                 const PngOptions& options) {
  // Rows are packed without padding: a width of 320 gives 960 bytes a row.
  return Write(file, path, width, height, rgb, static_cast<size_t>(width) * 3, nullptr, options);
}

host::Status PngWriter::Write(FILE* file, const std::string& path, int width, int height, const uint8_t* pixels,
                              size_t row_bytes, const void* palette, const PngOptions& options) {
  if (host::Status status = LoadPngWriter(); !status.ok()) return status;
  const Libpng& lib = Loaded().functions;
  rows_.resize(static_cast<size_t>(height));
  // libpng's row type is not const, but with the identity transform it only reads the pixels.
  for (int y = 0; y < height; ++y) rows_[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * row_bytes);
  png_structp png =
      lib.create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning, this, TakeMemory, GiveMemory);
  png_infop info = png != nullptr ? lib.create_info_struct(png) : nullptr;
  if (info == nullptr) {
    // Either structure may have failed. libpng accepts a null png here, and a png made without its
    // info still has to be destroyed.
    lib.destroy_write_struct(&png, nullptr);
    Reset();
    return host::CannotWrite(path, ENOMEM);
  }
  // Cleared so that an errno left by earlier work is not blamed on this file; if the failure sets
  // none, EIO is reported.
  errno = 0;
  const bool ok =
      WriteRows(lib, png, info, file, width, height, static_cast<const png_color*>(palette), options, rows_.data());
  // Saved before the clean-up, which may change errno.
  const int error = errno;
  // Must come before Reset: the structures themselves live in memory from Take.
  lib.destroy_write_struct(&png, &info);
  Reset();
  // ferror also catches a stream error that libpng did not report. Data still buffered can fail
  // later, when the caller closes the file.
  if (!ok || std::ferror(file)) return host::CannotWrite(path, error != 0 ? error : EIO);
  return host::Status::Ok();
}

host::Status WritePalettePng(FILE* file, const std::string& path, const raster::IndexedImage& image,
                            const platform::DacImage& dac, const PngOptions& options) {
  return PngWriter().Write(file, path, image, dac, options);
}

}  // namespace record
