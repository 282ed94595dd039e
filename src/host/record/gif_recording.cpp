#include "gif_recording.h"

#include <gif_lib.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace record {
namespace {

std::array<uint32_t, 256> PaletteRgb(const platform::DacImage& dac) {
  std::array<uint32_t, 256> rgb;
  for (int i = 0; i < 256; ++i) {
    rgb[i] = static_cast<uint32_t>(raster::DacTo8(dac[i * 3])) << 16 |
             static_cast<uint32_t>(raster::DacTo8(dac[i * 3 + 1])) << 8 | raster::DacTo8(dac[i * 3 + 2]);
  }
  return rgb;
}

void FillColourMap(const platform::DacImage& dac, ColorMapObject* map) {
  for (int i = 0; i < 256; ++i) {
    map->Colors[i] = {raster::DacTo8(dac[i * 3]), raster::DacTo8(dac[i * 3 + 1]), raster::DacTo8(dac[i * 3 + 2])};
  }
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
      frame_rgb_(canvas_.size()) {
  pending_.pixels.reserve(canvas_.size());
}

GifRecording::~GifRecording() {
  if (gif_ != nullptr) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
  if (map_ != nullptr) GifFreeMapObject(map_);
}

host::Status GifRecording::Open(const std::string& path) {
  if (host::Status status = file_.Create(path); !status.ok()) return status;
  std::setvbuf(file_.file(), nullptr, _IOFBF, 1 << 20);
  int error = 0;
  gif_ = EGifOpen(file_.file(), WriteToFile, &error);
  map_ = GifMakeMapObject(256, nullptr);
  if (gif_ == nullptr || map_ == nullptr) {
    file_.Discard();
    return CannotWrite(path, ENOMEM);
  }
  EGifSetGifVersion(gif_, true);
  return host::Status::Ok();
}

void GifRecording::Fail(int error) {
  if (error_.ok()) error_ = CannotWrite(file_.path(), error != 0 ? error : EIO);
}

void GifRecording::Show(uint64_t moment_us) {
  if (!error_.ok()) return;
  const platform::Picture& picture = held();
  const raster::IndexedImage& image = composer_.Compose(picture, moment_us);
  const std::array<uint32_t, 256> rgb = PaletteRgb(*picture.dac);

  if (!started_) {
    // The file's colour table is the first picture's DAC; the screen begins black.
    started_ = true;
    global_rgb_.assign(rgb.begin(), rgb.end());
    FillColourMap(*picture.dac, map_);
    errno = 0;
    if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, map_) == GIF_ERROR) return Fail(errno);
    // Play it again and again, as the NETSCAPE2.0 application block asks.
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 3, kLoopForever) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
      return Fail(errno);
    }
  }

  const size_t count = frame_rgb_.size();
  for (size_t i = 0; i < count; ++i) frame_rgb_[i] = rgb[image.pixels[i]];

  // The rectangle around every pixel whose colour changed.
  Rect changed;
  int top = -1, bottom = -1, left = width_, right = -1;
  for (int y = 0; y < height_; ++y) {
    const uint32_t* now = &frame_rgb_[static_cast<size_t>(y) * width_];
    const uint32_t* was = &canvas_[static_cast<size_t>(y) * width_];
    if (std::memcmp(now, was, sizeof(uint32_t) * width_) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int x0 = 0;
    while (now[x0] == was[x0]) ++x0;
    int x1 = width_ - 1;
    while (now[x1] == was[x1]) --x1;
    if (x0 < left) left = x0;
    if (x1 > right) right = x1;
  }
  if (top < 0) {
    pending_.delay_cs += 2;  // nothing new: the frame on screen lasts longer
    return;
  }
  changed = {left, top, right - left + 1, bottom - top + 1};

  WritePending();
  if (!error_.ok()) return;
  pending_.any = true;
  pending_.rect = changed;
  pending_.delay_cs = 2;
  pending_.dac = *picture.dac;
  pending_.pixels.resize(static_cast<size_t>(changed.w) * changed.h);
  std::array<bool, 256> used{};
  for (int y = 0; y < changed.h; ++y) {
    const size_t row = static_cast<size_t>(changed.y + y) * width_ + changed.x;
    std::memcpy(&pending_.pixels[static_cast<size_t>(y) * changed.w], &image.pixels[row], changed.w);
    std::memcpy(&canvas_[row], &frame_rgb_[row], sizeof(uint32_t) * changed.w);
    for (int x = 0; x < changed.w; ++x) used[image.pixels[row + x]] = true;
  }
  pending_.local_colours = false;
  for (int i = 0; i < 256; ++i) pending_.local_colours = pending_.local_colours || (used[i] && rgb[i] != global_rgb_[i]);
}

void GifRecording::WritePending() {
  if (!pending_.any || !error_.ok()) return;
  pending_.any = false;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = pending_.delay_cs;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (pending_.local_colours) FillColourMap(pending_.dac, map_);
  const Rect& r = pending_.rect;
  errno = 0;
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR ||
      EGifPutImageDesc(gif_, r.x, r.y, r.w, r.h, false, pending_.local_colours ? map_ : nullptr) == GIF_ERROR) {
    return Fail(errno);
  }
  for (int y = 0; y < r.h; ++y) {
    if (EGifPutLine(gif_, &pending_.pixels[static_cast<size_t>(y) * r.w], r.w) == GIF_ERROR) return Fail(errno);
  }
}

host::Status GifRecording::Finish() {
  if (gif_ == nullptr) return error_.ok() ? CannotWrite(file_.path(), EBADF) : error_;
  if (!started_ && error_.ok()) {
    error_ = host::Status::CannotWrite("nothing was shown to record in '" + file_.path() + "'");
  }
  WritePending();
  errno = 0;
  int gif_error = 0;
  const bool closed = EGifCloseFile(gif_, &gif_error) == GIF_OK;
  gif_ = nullptr;
  if (!closed) Fail(errno);
  if (error_.ok()) error_ = file_.Commit();
  if (!error_.ok()) file_.Discard();
  return error_;
}

}  // namespace record
