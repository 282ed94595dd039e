/*
 * Turns clocked moments into GIF frames, holding one frame back until its length is known. Show
 * asks plan_ whether a moment changes anything: if not, the held frame only grows longer; if so,
 * it is written and the next one prepared. Open comes before the first moment, and Finish writes
 * the last held frame.
 */
#include "gif_recording.h"

namespace record {
namespace {

// The DAC's colours as 0xRRGGBB.
std::array<uint32_t, 256> PaletteRgb(const platform::DacImage& dac) {
  const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(dac);
  std::array<uint32_t, 256> rgb;
  for (int i = 0; i < 256; ++i) rgb[i] = raster::Argb(colours[i], 0);
  return rgb;
}

}  // namespace

GifRecording::GifRecording(int width, int height)
    : ClockedRecording(kMomentUs, 1), width_(width), height_(height), file_(width, height), plan_(width, height) {}

host::Status GifRecording::Open(const std::string& path) { return file_.Open(path); }

void GifRecording::Show(uint64_t moment_us) {
  if (!file_.ok()) return;
  const platform::Picture& picture = held();
  const raster::IndexedImage& image = rasterizer_.At(picture, moment_us, width_, height_);
  const std::array<uint32_t, 256> rgb = PaletteRgb(*picture.dac);
  started_ = true;

  present::Rect rect;
  if (!plan_.FindChange(image, rgb, rect)) {
    pending_.delay_cs += 2;  // nothing new: the frame on screen lasts longer
    return;
  }
  // The held frame must go out before its fields are overwritten below. Shown for 5 moments, it
  // has by now a delay of 2 + 4 * 2 = 10 hundredths.
  WritePending();
  if (!file_.ok()) return;
  std::array<bool, 256> needed;
  const bool kept = plan_.Take(image, rgb, rect, needed);
  // Pick comes before Code, which takes the indices it leaves in indices_.
  palette_.Pick(rgb, needed, kept, pending_, indices_);
  pending_any_ = true;
  pending_.rect = rect;
  pending_.delay_cs = 2;
  plan_.Code(indices_, pending_);
}

void GifRecording::WritePending() {
  if (!pending_any_ || !file_.ok()) return;
  pending_any_ = false;
  file_.Write(pending_);
}

host::Status GifRecording::Finish(host::OutputCommit& commit) {
  if (!started_ && file_.open()) {
    file_.Fail(host::Status::CannotWrite("nothing was shown to record in " + host::Quoted(file_.path())));
  }
  WritePending();
  return file_.Finish(palette_.table(), commit);
}

}  // namespace record
