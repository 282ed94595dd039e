#include "kitty_encoder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "lazy_library.h"

namespace terminal {
namespace {

constexpr std::string_view kStringEnd = "\x1b\\";
constexpr size_t kChunk = 4096;  // base64 bytes per escape code: 3072 bytes of data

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
  if (i < size) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
    to[0] = kDigits[v >> 18];
    to[1] = kDigits[(v >> 12) & 63];
    to[2] = i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    to[3] = '=';
  }
}

KittyEncoder::KittyEncoder(KittyTransport transport) : transport_(transport) {
  // Ends a command cut short, ends a chunked transmission left open, then deletes the
  // image and its data. q=2: the terminal answers none of them.
  erase_ = "\x1b\\\x1b_Gm=0,q=2;\x1b\\\x1b_Ga=d,d=I,q=2,i=";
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
}

void KittyEncoder::Restart(const TerminalSize& size) {
  fit_ = present::PixelFit(size);
  shown_.clear();
  clear_ = true;
}

std::string_view KittyEncoder::Erase() const { return erase_; }

void KittyEncoder::Encode(const platform::Picture& picture, uint64_t time_us, std::string& out) {
  const std::vector<uint8_t>& pixels = rasterizer_.At(picture, time_us, fit_.area.w, fit_.area.h).pixels;
  if (!clear_ && pixels == shown_ && *picture.dac == shown_dac_) return;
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

  out += kSyncBegin;
  if (clear_) {
    out += kClearToBlack;
    clear_ = false;
  }
  AppendCursorTo(fit_.row(), fit_.column(), out);
  if (transport_ != KittyTransport::SharedMemory || !SendShared(out)) {
    transport_ = KittyTransport::Stream;
    SendStream(out);
  }
  out += kSyncEnd;
  shown_ = pixels;
  shown_dac_ = *picture.dac;
}

void KittyEncoder::AppendKeys(std::string& out) const {
  out += "\x1b_Ga=T,f=24,q=2,C=1,p=1,i=";
  AppendDecimal(kKittyImageId, out);
  out += ",s=";
  AppendDecimal(fit_.area.w, out);
  out += ",v=";
  AppendDecimal(fit_.area.h, out);
  if (fit_.x_offset() > 0) {
    out += ",X=";
    AppendDecimal(fit_.x_offset(), out);
  }
  if (fit_.y_offset() > 0) {
    out += ",Y=";
    AppendDecimal(fit_.y_offset(), out);
  }
}

void KittyEncoder::SendStream(std::string& out) {
  const uint8_t* data = rgb_.data();
  size_t size = rgb_.size();
  AppendKeys(out);
  if (compressing_) {
    const Zlib& zlib = LoadedZlib();
    compressed_.resize(zlib.bound(&zlib_, rgb_.size()));
    zlib.reset(&zlib_);
    zlib_.next_in = rgb_.data();
    zlib_.avail_in = static_cast<uInt>(rgb_.size());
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
    if (at > 0) out += "\x1b_G";
    out += at > 0 ? "m=" : ",m=";
    out += more ? '1' : '0';
    out += ';';
    AppendBase64(data + at, n, out);
    out += kStringEnd;
    if (!more) break;
  }
}

bool KittyEncoder::SendShared(std::string& out) {
  const std::string name = "/intro-" + std::to_string(::getpid()) + "-" + std::to_string(++shared_count_);
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  bool written = ::ftruncate(fd, static_cast<off_t>(rgb_.size())) == 0;
  if (written) {
    void* map = ::mmap(nullptr, rgb_.size(), PROT_WRITE, MAP_SHARED, fd, 0);
    written = map != MAP_FAILED;
    if (written) {
      std::memcpy(map, rgb_.data(), rgb_.size());
      ::munmap(map, rgb_.size());
    }
  }
  ::close(fd);
  if (!written) {
    ::shm_unlink(name.c_str());
    return false;
  }
  AppendKeys(out);
  out += ",t=s,S=";
  AppendDecimal(static_cast<int>(rgb_.size()), out);
  out += ';';
  AppendBase64(reinterpret_cast<const uint8_t*>(name.data()), name.size(), out);
  out += kStringEnd;
  return true;
}

}  // namespace terminal
