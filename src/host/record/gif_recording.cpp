#include "gif_recording.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstring>

namespace record {
namespace {

// The DAC's colours as 0xRRGGBB.
std::array<uint32_t, 256> PaletteRgb(const platform::DacImage& dac) {
  const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(dac);
  std::array<uint32_t, 256> rgb;
  for (int i = 0; i < 256; ++i) rgb[i] = raster::Argb(colours[i], 0);
  return rgb;
}

// The smallest table a GIF allows for `count` colours: a power of two, 2 at least.
int TableSize(int count) {
  int size = 2;
  while (size < count) size *= 2;
  return size;
}

// A giflib colour map holding `colours`; null when out of memory.
ColorMapObject* MakeMap(const std::array<uint32_t, 256>& colours, int size) {
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  if (map == nullptr) return nullptr;
  for (int i = 0; i < size; ++i) {
    map->Colors[i] = {static_cast<GifByteType>(colours[i] >> 16), static_cast<GifByteType>(colours[i] >> 8),
                      static_cast<GifByteType>(colours[i])};
  }
  return map;
}

int WriteToFile(GifFileType* gif, const GifByteType* data, int size) {
  FILE* file = static_cast<FILE*>(gif->UserData);
  return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(size), file));
}

}  // namespace

GifRecording::GifRecording(int width, int height)
    : ClockedRecording(kMomentUs, 1),
      width_(width),
      height_(height),
      composer_(width, height),
      canvas_(static_cast<size_t>(width) * height, 0xFF000000u),  // no colour: all changes
      repeats_(static_cast<size_t>(height)) {
  pending_.pixels.reserve(canvas_.size());
}

GifRecording::~GifRecording() {
  if (gif_ != nullptr) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
}

host::Status GifRecording::Open(const std::string& path) {
  if (host::Status status = file_.Create(path); !status.ok()) return status;
  std::setvbuf(file_.file(), nullptr, _IOFBF, 1 << 20);
  int error = 0;
  gif_ = EGifOpen(file_.file(), WriteToFile, &error);
  if (gif_ == nullptr) {
    file_.Discard();
    return host::CannotWrite(path, ENOMEM);
  }
  EGifSetGifVersion(gif_, true);
  return host::Status::Ok();
}

void GifRecording::Fail(int error) {
  if (error_.ok()) error_ = host::CannotWrite(file_.path(), error != 0 ? error : EIO);
}

void GifRecording::Start(const std::array<uint32_t, 256>& rgb) {
  // The file's table: every colour of the first picture's DAC once, with a spare index
  // for the transparent one when there is room; the screen begins black.
  started_ = true;
  int count = 0;
  for (const uint32_t colour : rgb) {
    if (global_index_.try_emplace(colour, static_cast<uint8_t>(count)).second) global_.rgb[count++] = colour;
  }
  global_.size = TableSize(count < 256 ? count + 1 : 256);
  global_spare_ = count < global_.size ? count : -1;
  ColorMapObject* map = MakeMap(global_.rgb, global_.size);
  if (map == nullptr) return Fail(ENOMEM);
  errno = 0;
  const bool described = EGifPutScreenDesc(gif_, width_, height_, 8, 0, map) != GIF_ERROR;
  GifFreeMapObject(map);
  if (!described) return Fail(errno);
  // Play it again and again, as the NETSCAPE2.0 application block asks.
  static const GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 3, kLoopForever) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    return Fail(errno);
  }
}

bool GifRecording::PickTable(const std::array<uint32_t, 256>& rgb, const std::array<bool, 256>& used,
                             bool transparent, std::array<uint8_t, 256>& index) {
  // The file's table, when it has every colour and, if one is asked for, an index no
  // colour of the frame takes.
  bool fits = true;
  std::array<bool, 256> taken{};
  for (int i = 0; i < 256 && fits; ++i) {
    if (!used[i]) continue;
    const auto found = global_index_.find(rgb[i]);
    fits = found != global_index_.end();
    if (fits) taken[index[i] = found->second] = true;
  }
  if (fits) {
    for (int i = 0; i < 256; ++i) {
      const auto found = global_index_.find(rgb[i]);
      if (found != global_index_.end()) index[i] = found->second;
      in_table_[i] = found != global_index_.end();
    }
    int free_index = global_spare_;
    for (int i = 0; i < global_.size && free_index < 0; ++i) {
      if (!taken[i]) free_index = i;
    }
    if (!transparent || free_index >= 0) {
      pending_.local = false;
      pending_.transparent = transparent ? free_index : -1;
      return true;
    }
  }
  // A table of the frame's own colours, each once.
  Table& table = pending_.table;
  int count = 0;
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    int at = 0;
    while (at < count && table.rgb[at] != rgb[i]) ++at;
    if (at == count) table.rgb[count++] = rgb[i];
  }
  if (transparent && count == 256) return false;
  for (int i = 0; i < 256; ++i) {  // every entry of a colour the table has
    int at = 0;
    while (at < count && table.rgb[at] != rgb[i]) ++at;
    if (at < count) index[i] = static_cast<uint8_t>(at);
    in_table_[i] = at < count;
  }
  table.size = TableSize(count + (transparent ? 1 : 0));
  std::fill(table.rgb.begin() + count, table.rgb.begin() + table.size, 0u);
  pending_.local = true;
  pending_.transparent = transparent ? count : -1;
  return true;
}

void GifRecording::Show(uint64_t moment_us) {
  if (!error_.ok()) return;
  const platform::Picture& picture = held();
  const raster::IndexedImage& image = composer_.Compose(picture, moment_us);
  const std::array<uint32_t, 256> rgb = PaletteRgb(*picture.dac);
  if (!started_) Start(rgb);
  if (!error_.ok()) return;

  // The rectangle around every pixel whose colour changed. A row that repeats the one
  // above, on screen and in the picture (the enlargement repeats rows), is written as
  // that one is.
  int top = -1, bottom = -1, left = width_, right = -1;
  const size_t row_bytes = static_cast<size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* now = &image.pixels[y * row_bytes];
    const uint32_t* was = &canvas_[y * row_bytes];
    repeats_[y] = y > 0 && std::memcmp(now, now - row_bytes, row_bytes) == 0 &&
                  std::memcmp(was, was - row_bytes, row_bytes * sizeof(uint32_t)) == 0;
    if (repeats_[y]) {
      if (bottom == y - 1) bottom = y;
      continue;
    }
    int x0 = 0;
    while (x0 < width_ && rgb[now[x0]] == was[x0]) ++x0;
    if (x0 == width_) continue;
    int x1 = width_ - 1;
    while (rgb[now[x1]] == was[x1]) --x1;
    if (top < 0) top = y;
    bottom = y;
    if (x0 < left) left = x0;
    if (x1 > right) right = x1;
  }
  if (top < 0) {
    pending_.delay_cs += 2;  // nothing new: the frame on screen lasts longer
    return;
  }
  WritePending();
  if (!error_.ok()) return;
  const Rect r{left, top, right - left + 1, bottom - top + 1};

  // The colours the changed pixels need, and whether any pixel stays as it was.
  std::array<bool, 256> used{};
  bool kept = false;
  for (int y = r.y; y < r.y + r.h; ++y) {
    if (repeats_[y]) continue;
    const uint8_t* now = &image.pixels[static_cast<size_t>(y) * width_ + r.x];
    const uint32_t* was = &canvas_[static_cast<size_t>(y) * width_ + r.x];
    for (int x = 0; x < r.w; ++x) {
      if (rgb[now[x]] != was[x]) {
        used[now[x]] = true;
      } else {
        kept = true;
      }
    }
  }
  std::array<uint8_t, 256> index{};
  if (!PickTable(rgb, used, kept, index)) {
    // No index left for transparency: the pixels that stay are stored as they are.
    for (int y = r.y; y < r.y + r.h; ++y) {
      const uint8_t* now = &image.pixels[static_cast<size_t>(y) * width_ + r.x];
      for (int x = 0; x < r.w; ++x) used[now[x]] = true;
    }
    PickTable(rgb, used, false, index);
  }

  pending_.any = true;
  pending_.rect = r;
  pending_.delay_cs = 2;
  pending_.pixels.resize(static_cast<size_t>(r.w) * r.h);
  uint8_t* out = pending_.pixels.data();
  for (int y = r.y; y < r.y + r.h; ++y, out += r.w) {
    const uint8_t* now = &image.pixels[static_cast<size_t>(y) * width_ + r.x];
    uint32_t* was = &canvas_[static_cast<size_t>(y) * width_ + r.x];
    if (repeats_[y]) {  // the row above is in the rectangle too, and done
      std::memcpy(out, out - r.w, static_cast<size_t>(r.w));
      std::memcpy(was, was - row_bytes, static_cast<size_t>(r.w) * sizeof(uint32_t));
      continue;
    }
    runs_.clear();
    for (int x = 0; x < r.w; ++x) {
      const uint32_t colour = rgb[now[x]];
      // A kept pixel whose colour the table lacks can only be transparent.
      const bool kept = colour == was[x];
      const bool clear_only = kept && !in_table_[now[x]];
      was[x] = colour;
      const uint8_t at = index[now[x]];
      if (!runs_.empty() && runs_.back().index == at && runs_.back().kept == kept &&
          runs_.back().clear_only == clear_only) {
        ++runs_.back().length;
      } else {
        runs_.push_back({x, 1, at, kept, clear_only});
      }
    }
    WriteRow(pending_.transparent, out);
  }
}

void GifRecording::WriteRow(int transparent, uint8_t* out) {
  // Each run of kept pixels may be written as the transparent index or in its own
  // colour: take, run by run, whichever changes the index along the row least often,
  // as long runs are what LZW codes best. cost[o] counts the changes up to a run when
  // it is written as option o (0: its colour, 1: transparent).
  constexpr int kNever = 1 << 30;
  const auto symbol = [&](const Run& run, int option) { return option == 0 ? run.index : transparent; };
  for (size_t j = 0; j < runs_.size(); ++j) {
    Run& run = runs_[j];
    const bool may_be_clear = run.kept && transparent >= 0;
    for (int o = 0; o < 2; ++o) {
      run.cost[o] = kNever;
      if ((o == 1 && !may_be_clear) || (o == 0 && run.clear_only)) continue;
      if (j == 0) {
        run.cost[o] = 0;
        continue;
      }
      const Run& before = runs_[j - 1];
      for (int p = 0; p < 2; ++p) {
        if (before.cost[p] == kNever) continue;
        const int cost = before.cost[p] + (symbol(before, p) != symbol(run, o) ? 1 : 0);
        if (cost < run.cost[o]) {
          run.cost[o] = cost;
          run.from[o] = static_cast<uint8_t>(p);
        }
      }
    }
  }
  int option = runs_.back().cost[0] <= runs_.back().cost[1] ? 0 : 1;
  for (size_t j = runs_.size(); j-- > 0;) {
    const Run& run = runs_[j];
    std::memset(out + run.start, symbol(run, option), static_cast<size_t>(run.length));
    option = run.from[option];
  }
}

void GifRecording::WritePending() {
  if (!pending_.any || !error_.ok()) return;
  pending_.any = false;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = pending_.delay_cs;
  control.TransparentColor = pending_.transparent >= 0 ? pending_.transparent : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  ColorMapObject* map = nullptr;
  if (pending_.local) {
    map = MakeMap(pending_.table.rgb, pending_.table.size);
    if (map == nullptr) return Fail(ENOMEM);
  } else if (gif_->Image.ColorMap != nullptr) {
    // giflib drops the last frame's own table unfreed when a frame has none: free it.
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
  }
  const Rect& r = pending_.rect;
  errno = 0;
  const bool described = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_ERROR &&
                         EGifPutImageDesc(gif_, r.x, r.y, r.w, r.h, false, map) != GIF_ERROR;
  if (map != nullptr) GifFreeMapObject(map);  // giflib keeps a copy
  if (!described) return Fail(errno);
  for (int y = 0; y < r.h; ++y) {
    if (EGifPutLine(gif_, &pending_.pixels[static_cast<size_t>(y) * r.w], r.w) == GIF_ERROR) return Fail(errno);
  }
}

host::Status GifRecording::Finish(host::OutputCommit& commit) {
  if (gif_ == nullptr) return error_.ok() ? host::CannotWrite(file_.path(), EBADF) : error_;
  if (!started_ && error_.ok()) {
    error_ = host::Status::CannotWrite("nothing was shown to record in " + host::Quoted(file_.path()));
  }
  WritePending();
  errno = 0;
  int gif_error = 0;
  const bool closed = EGifCloseFile(gif_, &gif_error) == GIF_OK;
  gif_ = nullptr;
  if (!closed) Fail(errno);
  if (error_.ok()) error_ = file_.Close();
  if (error_.ok()) commit.Add(std::move(file_));
  else file_.Discard();
  return error_;
}

}  // namespace record
