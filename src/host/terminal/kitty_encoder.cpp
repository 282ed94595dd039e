#include "kitty_encoder.h"

#include <cstring>

#include <algorithm>

#include "lazy_library.h"
#include "shared_objects.h"

namespace terminal {
namespace {

constexpr size_t kChunk = 4096;  // base64 bytes per escape code: 3072 bytes of data
constexpr int kMostEdits = 4;    // runs of changed rows of cells sent as edits of the image

// zlib's compressor, loaded when the first encoder is made rather than with the program;
// null functions when it cannot be, and the pictures then go uncompressed.
struct Zlib {
  decltype(&deflateInit_) init = nullptr;
  decltype(&deflateReset) reset = nullptr;
  decltype(&deflateBound) bound = nullptr;
  decltype(&deflate) compress = nullptr;
  decltype(&deflateEnd) end = nullptr;
};

const Zlib& LoadedZlib() {
  static const Zlib zlib = [] {
    host::LazyLibrary library("libz.so.1");
    Zlib z;
    // All or nothing: one missing function yields the empty table, so testing `init` alone tells
    // whether the rest can be called.
    if (!library.Find(z.init, "deflateInit_") || !library.Find(z.reset, "deflateReset") ||
        !library.Find(z.bound, "deflateBound") || !library.Find(z.compress, "deflate") ||
        !library.Find(z.end, "deflateEnd")) {
      return Zlib{};
    }
    return z;
  }();
  return zlib;
}

}  // namespace

void AppendBase64(const uint8_t* data, size_t size, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = out.size();
  // Every started group of 3 bytes takes 4 characters, so 4 bytes take 8. The write pointer is
  // taken after the resize, which may move the buffer.
  out.resize(start + (size + 2) / 3 * 4);
  char* to = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3, to += 4) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    to[0] = kDigits[v >> 18];
    to[1] = kDigits[(v >> 12) & 63];
    to[2] = kDigits[(v >> 6) & 63];
    to[3] = kDigits[v & 63];
  }
  // One or two bytes are left, and = fills the group: 0x4D alone becomes TQ==, and 0x4D 0x61
  // becomes TWE=.
  if (i < size) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
    to[0] = kDigits[v >> 18];
    to[1] = kDigits[(v >> 12) & 63];
    to[2] = i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    to[3] = '=';
  }
}

KittyEncoder::KittyEncoder(KittyTransport transport) : transport_(transport) {
  // Deletes the image and its data. q=2: the terminal does not answer.
  erase_ = std::string(kKittyBegin) + "a=d,d=I,q=2,i=";
  AppendDecimal(kKittyImageId, erase_);
  erase_ += kStringEnd;
  // Pictures are made in a few milliseconds at the fastest level; the data repeats so
  // much (every dot a block, rows repeated) that a slower one saves little.
  const Zlib& zlib = LoadedZlib();
  compressing_ = zlib.init != nullptr && zlib.init(&zlib_, Z_BEST_SPEED, ZLIB_VERSION, sizeof zlib_) == Z_OK;
  Restart(TerminalSize{});
}

KittyEncoder::~KittyEncoder() {
  if (compressing_) LoadedZlib().end(&zlib_);
  for (const Object& object : objects_) SharedObjects::Remove(object.name);
}

void KittyEncoder::Restart(const TerminalSize& size) {
  fit_ = present::PixelFit(size);
  shown_.clear();
  clear_ = true;
}

std::string_view KittyEncoder::Erase() const { return erase_; }

void KittyEncoder::Encode(const platform::Picture& picture, uint64_t time_us, std::string& out) {
  const std::vector<uint8_t>& pixels = rasterizer_.At(picture, time_us, fit_.area.w, fit_.area.h).pixels;
  const std::array<raster::Rgb, 256> palette = raster::PaletteRgb(*picture.dac);
  rgb_.resize(pixels.size() * 3);
  uint8_t* to = rgb_.data();
  for (const uint8_t index : pixels) {
    const raster::Rgb c = palette[index];
    to[0] = c.r;
    to[1] = c.g;
    to[2] = c.b;
    to += 3;
  }
  const bool known = !clear_ && shown_.size() == rgb_.size();
  // The rows of cells whose pixels changed.
  const int h = fit_.area.h;
  const size_t row_bytes = static_cast<size_t>(fit_.area.w) * 3;
  changed_rows_.assign(static_cast<size_t>(CellRows(fit_)), !known);
  for (int y = 0; known && y < h; ++y) {
    uint8_t& changed = changed_rows_[CellRowOf(fit_, y)];
    if (!changed) changed = std::memcmp(rgb_.data() + y * row_bytes, shown_.data() + y * row_bytes, row_bytes) != 0;
  }
  // Whole when every row changed (one run holds the whole picture), or when the changed
  // rows are in too many runs for their commands to be few.
  int runs = 0;
  bool every_row = false;
  ForEachCellRun(fit_, changed_rows_, [&](int first, int end) {
    ++runs;
    every_row = first == 0 && end == h;
  });
  if (runs == 0) return;  // none: the terminal shows the picture
  const bool whole = runs > kMostEdits || every_row;

  out += kSyncBegin;
  if (clear_) {
    out += kClearToBlack;
    clear_ = false;
  }
  ++pictures_;
  if (whole) {
    AppendCursorTo(fit_.row(), fit_.column(), out);
    Send(true, 0, h, out);
  } else {
    ForEachCellRun(fit_, changed_rows_, [&](int first, int end) { Send(false, first, end, out); });
  }
  out += kSyncEnd;
  shown_.swap(rgb_);
  RemoveOldObjects();
}

void KittyEncoder::AppendKeys(bool whole, int first, int end, std::string& out) const {
  out += kKittyBegin;
  if (whole) {
    out += "a=T,f=24,q=2,C=1,p=1,i=";
  } else {
    out += "a=f,r=1,f=24,q=2,i=";
  }
  AppendDecimal(kKittyImageId, out);
  out += ",s=";
  AppendDecimal(fit_.area.w, out);
  out += ",v=";
  AppendDecimal(end - first, out);
  if (!whole) {
    out += ",x=0,y=";
    AppendDecimal(first, out);
    return;
  }
  if (fit_.x_offset() > 0) {
    out += ",X=";
    AppendDecimal(fit_.x_offset(), out);
  }
  if (fit_.y_offset() > 0) {
    out += ",Y=";
    AppendDecimal(fit_.y_offset(), out);
  }
}

void KittyEncoder::Send(bool whole, int first, int end, std::string& out) {
  const size_t row_bytes = static_cast<size_t>(fit_.area.w) * 3;
  const uint8_t* data = rgb_.data() + first * row_bytes;
  const size_t size = (end - first) * row_bytes;
  AppendKeys(whole, first, end, out);
  if (transport_ == KittyTransport::SharedMemory && SendShared(data, size, out)) return;
  transport_ = KittyTransport::Stream;
  SendStream(data, size, out);
}

void KittyEncoder::SendStream(const uint8_t* data, size_t size, std::string& out) {
  if (compressing_) {
    const Zlib& zlib = LoadedZlib();
    compressed_.resize(zlib.bound(&zlib_, size));
    zlib.reset(&zlib_);
    zlib_.next_in = const_cast<uint8_t*>(data);
    zlib_.avail_in = static_cast<uInt>(size);
    zlib_.next_out = compressed_.data();
    zlib_.avail_out = static_cast<uInt>(compressed_.size());
    zlib.compress(&zlib_, Z_FINISH);
    data = compressed_.data();
    size = zlib_.total_out;
    out += ",o=z";
  }
  constexpr size_t kData = kChunk / 4 * 3;
  for (size_t at = 0; at < size || at == 0; at += kData) {
    const size_t n = std::min(kData, size - at);
    const bool more = at + n < size;
    if (at > 0) out += kKittyBegin;
    out += at > 0 ? "m=" : ",m=";
    out += more ? '1' : '0';
    out += ';';
    AppendBase64(data + at, n, out);
    out += kStringEnd;
    if (!more) break;
  }
}

bool KittyEncoder::SendShared(const uint8_t* data, size_t size, std::string& out) {
  std::string name;
  if (!SharedObjects::Create("picture", data, size, shared_count_, name)) {
    // Every place for one taken: the oldest goes, and it is tried once more.
    if (objects_.empty()) return false;
    SharedObjects::Remove(objects_.front().name);
    objects_.pop_front();
    if (!SharedObjects::Create("picture", data, size, shared_count_, name)) return false;
  }
  objects_.push_back({name, pictures_});
  out += ",t=s,S=";
  AppendDecimal(static_cast<int>(size), out);
  out += ';';
  AppendBase64(reinterpret_cast<const uint8_t*>(name.data()), name.size(), out);
  out += kStringEnd;
  return true;
}

void KittyEncoder::RemoveOldObjects() {
  while (!objects_.empty() && objects_.front().picture + kObjectPictures <= pictures_) {
    SharedObjects::Remove(objects_.front().name);
    objects_.pop_front();
  }
}

}  // namespace terminal
