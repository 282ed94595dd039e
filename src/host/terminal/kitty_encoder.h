// The emulated PC's pictures through the kitty graphics protocol: each picture as direct
// RGB, one image id replaced in place, without moving the cursor. Over the terminal's
// own stream the data is zlib-compressed (sent as it is where zlib cannot be loaded) and
// sent in chunks of 4096 base64 bytes; through shared memory, when the terminal can read
// ours, it goes as it is, in a fresh object per picture that the terminal reads and
// removes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture_encoder.h"
#include "vga_raster.h"

namespace terminal {

enum class KittyTransport { Stream, SharedMemory };

// The image id the display's pictures use.
inline constexpr int kKittyImageId = 7031;

class KittyEncoder final : public PictureEncoder {
 public:
  explicit KittyEncoder(KittyTransport transport);
  ~KittyEncoder() override;
  KittyEncoder(const KittyEncoder&) = delete;
  KittyEncoder& operator=(const KittyEncoder&) = delete;

  void Restart(const TerminalSize& size) override;
  void Encode(const platform::Picture& picture, uint64_t time_us, std::string& out) override;
  bool DrawsText() const override { return true; }
  std::string_view Erase() const override;
  const TerminalFit& fit() const override { return fit_; }

  KittyTransport transport() const { return transport_; }

 private:
  // The command's keys for this picture, up to the payload.
  void AppendKeys(std::string& out) const;
  void SendStream(std::string& out);
  // False when the object cannot be made; the stream is used from then on.
  bool SendShared(std::string& out);

  KittyTransport transport_;
  TerminalFit fit_;
  raster::Rasterizer rasterizer_;
  std::vector<uint8_t> shown_;  // the indices the terminal shows; empty: unknown
  platform::DacImage shown_dac_{};
  bool clear_ = true;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> compressed_;
  z_stream zlib_{};
  bool compressing_ = false;  // zlib loaded: the stream's data is compressed
  unsigned shared_count_ = 0;
  std::string erase_;
};

// Standard base64 of `size` bytes, appended to `out`.
void AppendBase64(const uint8_t* data, size_t size, std::string& out);

}  // namespace terminal
