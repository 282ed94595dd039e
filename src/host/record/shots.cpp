/*
 * Writes chosen frames of the show as PNG files while the run goes on. The work has three stages
 * in a fixed order: Open checks the shots and creates their files, OnPicture draws and writes a
 * shot when its frame comes, and Finish gives the good files to the commit and discards the
 * others. The list of pending shots carries the state between them. A failure in OnPicture does
 * not stop the run: it stays with its shot until Finish reports it.
 */
#include "shots.h"

#include <algorithm>
#include <thread>

#include "png_writer.h"
#include "vga_raster.h"

namespace record {

// Width 0 marks the plain form, so only the CRT look without a size is refused.
host::Status CheckShotLook(const Shot& shot, present::Look look) {
  if (look == present::Look::Sharp || shot.width > 0) return host::Status::Ok();
  const std::string frame = std::to_string(shot.frame);
  return host::Status::BadUsage("--look crt draws a shot at a size: give it one, as " + frame + ":" + shot.path +
                                ":WxH or :4x3 (" + frame + ":" + shot.path + " holds the frame's own dots)");
}

host::Status ShotTaker::Open(const std::vector<Shot>& shots, present::Look look) {
  if (shots.empty()) return host::Status::Ok();
  // Every shot is checked before the first file is made, so bad usage creates nothing.
  for (const Shot& shot : shots) {
    if (host::Status status = CheckShotLook(shot, look); !status.ok()) return status;
  }
  if (host::Status status = LoadPngWriter(); !status.ok()) return status;
  look_ = look;
  for (const Shot& shot : shots) {
    Pending& pending = shots_.emplace_back();
    pending.shot = shot;
    host::Status status = pending.file.Create(shot.path);
    // Until its frame comes, a shot holds no descriptor of its own (a FIFO's stays open
    // for its reader): any number of shots fit in one run.
    if (status.ok() && !pending.file.in_place()) status = pending.file.Close();
    // One failure gives up all the shots, including those already opened, and the list is empty
    // again.
    if (!status.ok()) {
      shots_.clear();
      return status;
    }
  }
  return host::Status::Ok();
}

void ShotTaker::OnPicture(const platform::Picture& picture) {
  if (!picture.presented || picture.mode != platform::VideoMode::Graphics320x200) return;
  for (Pending& pending : shots_) {
    // There is no early exit from the loop, since several shots may ask for the same frame.
    // `taken` keeps a later picture with the same frame number from writing a shot twice.
    if (pending.taken || pending.shot.frame != picture.frame) continue;
    pending.taken = true;
    raster::IndexedImage image;
    image.width = platform::kGraphicsWidth;
    image.height = platform::kGraphicsHeight;
    image.pixels.assign(picture.graphics, picture.graphics + platform::kGraphicsBytes);
    const int width = pending.shot.width, height = pending.shot.height;
    PngOptions options;
    std::vector<uint8_t> rgb;
    if (width > 0 && look_ == present::Look::Crt) {
      // Widened before multiplying, so the product is not computed in int; 640x480 needs 921600
      // bytes.
      rgb.resize(static_cast<size_t>(width) * height * 3);
      // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread; 16
      // becomes 8.
      present::CrtPainter(std::clamp(std::thread::hardware_concurrency(), 1u, 8u))
          .Paint(image, raster::PaletteRgb(*picture.dac), width, height, present::kRgbBytes, rgb.data(),
                 static_cast<size_t>(width) * 3);
    } else if (width > 0) {
      raster::IndexedImage scaled;
      raster::ScaleNearest(image, width, height, scaled);
      image = std::move(scaled);
    } else {
      options.vga_pixel_aspect = true;
    }
    // Open closed this file's descriptor, so it must be opened again before writing; one written
    // in place kept its own.
    if (!pending.file.in_place()) pending.error = pending.file.Rewrite();
    // Only the CRT branch fills `rgb`, so a non-empty buffer selects the RGB writer; both other
    // forms keep palette indexes.
    if (pending.error.ok() && !rgb.empty()) {
      pending.error = PngWriter().WriteRgb(pending.file.file(), pending.shot.path, width, height, rgb.data(), options);
    } else if (pending.error.ok()) {
      pending.error = WritePalettePng(pending.file.file(), pending.shot.path, image, *picture.dac, options);
    }
    // Closed even after a failed write, to free the descriptor; the earlier error is the one kept.
    const host::Status closed = pending.file.Close();
    if (pending.error.ok()) pending.error = closed;
  }
}

host::Status ShotTaker::Finish(host::OutputCommit& commit) {
  host::Status errors;
  for (Pending& pending : shots_) {
    if (!pending.taken) {
      pending.error = host::Status::CannotWrite("frame " + std::to_string(pending.shot.frame) +
                                                " of the show was never shown, so " +
                                                host::Quoted(pending.shot.path) + " was not written");
    }
    // An untaken shot has just been given an error, so its file is discarded here like that of a
    // failed write.
    if (pending.error.ok()) commit.Add(std::move(pending.file));
    else pending.error.Also(pending.file.Discard());
    errors.Also(pending.error);
  }
  return errors;
}

}  // namespace record
