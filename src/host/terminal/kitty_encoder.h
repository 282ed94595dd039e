// The emulated PC's pictures through the kitty graphics protocol: each picture as direct
// RGB, one image id replaced in place, without moving the cursor. A picture that changes
// only some rows of cells sends only those, each run of them an edit of the image's
// frame (the animation protocol's a=f on frame 1). Over the terminal's own stream the
// data is zlib-compressed (sent as it is where zlib cannot be loaded) and sent in chunks
// of 4096 base64 bytes; through shared memory, when the terminal can read ours, it goes
// as it is, in a fresh object per command that the terminal reads and removes. An object
// the terminal has not removed a few pictures later is removed here, and every one left
// when the encoder goes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <deque>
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
  // The pictures after which an object of ours the terminal has not removed is removed.
  static constexpr uint64_t kObjectPictures = 4;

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
  // The command for rows [first, end) of rgb_: the whole image placed at the cursor, or
  // an edit of its rows. Its keys up to the payload, then the payload.
  void AppendKeys(bool whole, int first, int end, std::string& out) const;
  void Send(bool whole, int first, int end, std::string& out);
  void SendStream(const uint8_t* data, size_t size, std::string& out);
  // False when the object cannot be made; the stream is used from then on.
  bool SendShared(const uint8_t* data, size_t size, std::string& out);
  // Removes the objects made kObjectPictures pictures ago or earlier.
  void RemoveOldObjects();

  KittyTransport transport_;
  TerminalFit fit_;
  raster::Rasterizer rasterizer_;
  std::vector<uint8_t> rgb_;    // the picture
  std::vector<uint8_t> shown_;  // the picture the terminal shows; empty: unknown
  bool clear_ = true;
  std::vector<uint8_t> compressed_;
  z_stream zlib_{};
  bool compressing_ = false;  // zlib loaded: the stream's data is compressed
  unsigned shared_count_ = 0;
  struct Object {
    std::string name;
    uint64_t picture;
  };
  std::deque<Object> objects_;  // made and perhaps not removed by the terminal, oldest first
  uint64_t pictures_ = 0;       // sent so far
  std::vector<uint8_t> changed_rows_;  // per row of cells of the picture
  std::string erase_;
};

// Standard base64 of `size` bytes, appended to `out`.
void AppendBase64(const uint8_t* data, size_t size, std::string& out);

}  // namespace terminal
