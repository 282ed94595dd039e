#include "gif_recording.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace record {
namespace {

// The DAC's colours as 0xRRGGBB.
std::array<uint32_t, 256> PaletteRgb(const platform::DacImage& dac) {
  const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(dac);
  std::array<uint32_t, 256> rgb;
  for (int i = 0; i < 256; ++i) rgb[i] = raster::Argb(colours[i], 0);
  return rgb;
}

constexpr uint32_t kNoColour = 0xFF000000u;  // what the canvas shows before the first frame
constexpr int16_t kNoIndex = -1;

// The bits of the smallest code size that holds indices up to `largest`: 2 at least.
int CodeSize(int largest) { return std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(largest)))); }

void PutWord(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// `size` colours of `colours` as a GIF's table.
void PutTable(const uint32_t* colours, int size, std::vector<uint8_t>& out) {
  for (int i = 0; i < size; ++i) {
    const uint32_t colour = colours[i];
    out.insert(out.end(), {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour)});
  }
}

constexpr uint16_t kKept = 0x100;  // in pixels_: a pixel the canvas shows already

}  // namespace

GifRecording::GifRecording(int width, int height)
    : ClockedRecording(kMomentUs, 1),
      width_(width),
      height_(height),
      canvas_(static_cast<size_t>(width) * height, kNoColour),  // every pixel changes at first
      repeats_(static_cast<size_t>(height)) {}

GifRecording::~GifRecording() {
  if (body_ != nullptr && body_ != file_.file()) std::fclose(body_);
}

host::Status GifRecording::Open(const std::string& path) {
  if (host::Status status = file_.Create(path); !status.ok()) return status;
  std::setvbuf(file_.file(), nullptr, _IOFBF, 1 << 20);
  // A file of ours is written from the start, its header last over the room kept for
  // it; one written in place (a FIFO, a device) gets the frames from a scratch file.
  body_ = file_.in_place() ? std::tmpfile() : file_.file();
  if (body_ == nullptr) {
    const int error = errno;
    return host::CannotWrite(path, error).Also(file_.Discard());
  }
  if (!file_.in_place()) {
    const std::vector<uint8_t> room = Header();
    Write(room.data(), room.size());
  }
  return error_;
}

std::vector<uint8_t> GifRecording::Header() const {
  // The screen, with the file's table of 256 colours (the colour resolution 8 bits),
  // and the NETSCAPE2.0 block that plays it again and again.
  std::vector<uint8_t> header = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0xF7, 0, 0};
  PutWord(&header[6], width_);
  PutWord(&header[8], height_);
  PutTable(global_.data(), 256, header);
  header.insert(header.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  return header;
}

bool GifRecording::Write(const void* data, size_t size) {
  if (!error_.ok()) return false;
  errno = 0;
  if (std::fwrite(data, 1, size, body_) == size) return true;
  Fail(errno);
  return false;
}

void GifRecording::Fail(int error) {
  if (error_.ok()) error_ = host::CannotWrite(file_.path(), error != 0 ? error : EIO);
}

void GifRecording::PickTable(const std::array<uint32_t, 256>& rgb, const std::array<bool, 256>& needed,
                             bool transparent) {
  // The file's table, when it has, or has room for, every colour the changed pixels
  // need.
  bool fits = true;
  for (int i = 0; i < 256 && fits; ++i) {
    if (!needed[i] || global_index_.contains(rgb[i])) continue;
    fits = global_count_ < 256;
    if (fits) {
      global_[global_count_] = rgb[i];
      global_index_.emplace(rgb[i], static_cast<uint8_t>(global_count_++));
    }
  }
  std::array<bool, 256>& taken = pending_.used;
  taken.fill(false);
  int largest = 0, count = 0;
  if (fits) {
    for (int i = 0; i < 256; ++i) {
      if (needed[i]) taken[global_index_.find(rgb[i])->second] = true;
    }
    for (int i = 0; i < 256; ++i) {
      const auto found = global_index_.find(rgb[i]);
      index_[i] = found != global_index_.end() && taken[found->second] ? found->second : kNoIndex;
    }
    for (int i = 0; i < 256; ++i) {
      if (taken[i]) largest = i, ++count;
    }
    pending_.local = false;
  } else {
    // A table of just those colours, each once.
    std::array<uint32_t, 256>& table = pending_.table;
    for (int i = 0; i < 256; ++i) {
      if (!needed[i]) continue;
      int at = 0;
      while (at < count && table[at] != rgb[i]) ++at;
      if (at == count) table[count++] = rgb[i];
    }
    for (int i = 0; i < 256; ++i) {
      int at = 0;
      while (at < count && table[at] != rgb[i]) ++at;
      index_[i] = at < count ? static_cast<int16_t>(at) : kNoIndex;
      taken[i] = i < count;
    }
    largest = count - 1;
    pending_.local = true;
  }
  // The transparent index: the first one no changed pixel takes.
  int free = -1;
  if (transparent && count < 256) {
    free = 0;
    while (taken[free]) ++free;
    taken[free] = true;
  }
  pending_.transparent = free;
  pending_.code_size = CodeSize(std::max(largest, free));
  if (pending_.local) {
    pending_.table_size = 1 << pending_.code_size;
    std::fill(pending_.table.begin() + count, pending_.table.begin() + pending_.table_size, 0u);
  }
}

void GifRecording::Show(uint64_t moment_us) {
  if (!error_.ok()) return;
  const platform::Picture& picture = held();
  const raster::IndexedImage& image = rasterizer_.At(picture, moment_us, width_, height_);
  const std::array<uint32_t, 256> rgb = PaletteRgb(*picture.dac);
  started_ = true;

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
  const present::Rect r{left, top, right - left + 1, bottom - top + 1};

  // Each pixel's DAC entry, marked when the canvas shows its colour already; the
  // colours the changed ones need. The canvas becomes the picture.
  const size_t w = static_cast<size_t>(r.w);
  pixels_.resize(w * static_cast<size_t>(r.h));
  std::array<bool, 512> seen{};  // each entry, changed (0-255) or kept (256-511)
  uint16_t* out = pixels_.data();
  for (int y = r.y; y < r.y + r.h; ++y, out += w) {
    const uint8_t* now = &image.pixels[static_cast<size_t>(y) * row_bytes + r.x];
    uint32_t* was = &canvas_[static_cast<size_t>(y) * row_bytes + r.x];
    if (repeats_[y]) {  // the row above is in the rectangle too, and done
      std::memcpy(out, out - w, w * sizeof(uint16_t));
      std::memcpy(was, was - row_bytes, w * sizeof(uint32_t));
      continue;
    }
    for (size_t x = 0; x < w; ++x) {
      const uint32_t colour = rgb[now[x]];
      const uint16_t value = static_cast<uint16_t>(now[x] | (colour == was[x] ? kKept : 0));
      out[x] = value;
      seen[value] = true;
      was[x] = colour;
    }
  }
  std::array<bool, 256> needed;
  std::copy_n(seen.begin(), 256, needed.begin());
  PickTable(rgb, needed, std::find(seen.begin() + 256, seen.end(), true) != seen.end());

  // Each pixel's index: a changed one in its colour; one that stays as the transparent
  // index, or (marked) in its colour when the frame has it.
  const int transparent = pending_.transparent;
  std::array<uint16_t, 512> index;
  for (int i = 0; i < 256; ++i) {
    index[i] = static_cast<uint16_t>(index_[i]);
    index[i | kKept] = transparent < 0           ? static_cast<uint16_t>(index_[i])
                       : index_[i] == kNoIndex ? static_cast<uint16_t>(transparent)
                                               : static_cast<uint16_t>(index_[i] | kKept);
  }
  symbols_.resize(pixels_.size());
  uint16_t* const pixels = pixels_.data();
  uint8_t* const symbols = symbols_.data();
  const size_t count = pixels_.size();
  // Its runs of one value, and how often the index changes along it.
  uint16_t either = 0;
  size_t changes = 0;
  runs_.clear();
  uint16_t previous = index[pixels[0]];
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t value = index[pixels[i]];
    pixels[i] = value;
    symbols[i] = static_cast<uint8_t>(value);
    either |= value;
    if (value != previous) {
      runs_.push_back({start, i - start});
      start = i;
      changes += static_cast<uint8_t>(value) != static_cast<uint8_t>(previous);
      previous = value;
    }
  }
  runs_.push_back({start, count - start});

  // The frame with every pixel that stays in its colour, or with runs of them
  // transparent where that makes fewer runs. Far fewer runs are coded shorter, about as
  // many are not; in between both are coded and the shorter is kept.
  pending_.any = true;
  pending_.rect = r;
  pending_.delay_cs = 2;
  pending_.data.clear();
  const size_t clear_changes = (either & kKept) != 0 ? ClearRunChanges(transparent) : changes;
  const size_t runs = changes + 1, clear_runs = clear_changes + 1;
  const bool opaque = runs * 100 < clear_runs * 108, clear = runs * 100 > clear_runs * 102;
  if (opaque) lzw_.Encode(symbols, count, pending_.code_size, pending_.used, pending_.data);
  if (clear) {
    WriteClearRuns(transparent);
    trial_.clear();
    if (!opaque) {
      lzw_.Encode(symbols, count, pending_.code_size, pending_.used, pending_.data);
    } else if (lzw_.Encode(symbols, count, pending_.code_size, pending_.used, trial_, pending_.data.size())) {
      std::swap(trial_, pending_.data);
    }
  }
}

size_t GifRecording::ClearRunChanges(int transparent) {
  // Each run of pixels that stay is written in its colour or as the transparent index,
  // whichever changes the index along the frame least often (the transparent one when
  // both do as well). cost[o] counts the changes up to a run when it is written as
  // option o (0: its colour, 1: transparent).
  const uint16_t* pixels = pixels_.data();
  constexpr size_t kNever = std::numeric_limits<size_t>::max();
  for (size_t j = 0; j < runs_.size(); ++j) {
    Run& run = runs_[j];
    const bool may_be_clear = (pixels[run.start] & kKept) != 0;
    for (int o = 1; o >= 0; --o) {
      run.cost[o] = kNever;
      if (o == 1 && !may_be_clear) continue;
      if (j == 0) {
        run.cost[o] = 0;
        continue;
      }
      const Run& before = runs_[j - 1];
      for (int p = 1; p >= 0; --p) {
        if (before.cost[p] == kNever) continue;
        const size_t cost = before.cost[p] + (Symbol(before, p, transparent) != Symbol(run, o, transparent) ? 1 : 0);
        if (cost < run.cost[o]) {
          run.cost[o] = cost;
          run.from[o] = static_cast<uint8_t>(p);
        }
      }
    }
  }
  return std::min(runs_.back().cost[0], runs_.back().cost[1]);
}

void GifRecording::WriteClearRuns(int transparent) {
  int option = runs_.back().cost[1] <= runs_.back().cost[0] ? 1 : 0;
  for (size_t j = runs_.size(); j-- > 0;) {
    const Run& run = runs_[j];
    std::memset(&symbols_[run.start], Symbol(run, option, transparent), run.length);
    option = run.from[option];
  }
}

void GifRecording::WritePending() {
  if (!pending_.any || !error_.ok()) return;
  pending_.any = false;
  const present::Rect& r = pending_.rect;
  // The graphic control: left on screen under the next frame, its delay, its
  // transparent index; then the image's place and its own table, if any.
  std::vector<uint8_t> head = {0x21, 0xF9, 4, static_cast<uint8_t>(1 << 2 | (pending_.transparent >= 0 ? 1 : 0)),
                               0, 0, static_cast<uint8_t>(std::max(pending_.transparent, 0)), 0, 0x2C,
                               0, 0, 0, 0, 0, 0, 0, 0,
                               static_cast<uint8_t>(pending_.local ? 0x80 | (pending_.code_size - 1) : 0)};
  PutWord(&head[4], pending_.delay_cs);
  PutWord(&head[9], r.x);
  PutWord(&head[11], r.y);
  PutWord(&head[13], r.w);
  PutWord(&head[15], r.h);
  if (pending_.local) PutTable(pending_.table.data(), pending_.table_size, head);
  if (Write(head.data(), head.size())) Write(pending_.data.data(), pending_.data.size());
}

host::Status GifRecording::Finish(host::OutputCommit& commit) {
  if (body_ == nullptr) return error_.ok() ? host::CannotWrite(file_.path(), EBADF) : error_;
  if (!started_ && error_.ok()) {
    error_ = host::Status::CannotWrite("nothing was shown to record in " + host::Quoted(file_.path()));
  }
  WritePending();
  static const uint8_t kTrailer = 0x3B;
  Write(&kTrailer, 1);

  // The header, now that the file's table is known: over the room kept for it, or
  // before the frames.
  const std::vector<uint8_t> header = Header();
  if (error_.ok()) {
    errno = 0;
    FILE* file = file_.file();
    if (body_ == file) {
      if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        Fail(errno);
      }
    } else {
      char buffer[1 << 16];
      bool ok = std::fflush(body_) == 0 && std::fseek(body_, 0, SEEK_SET) == 0 &&
                std::fwrite(header.data(), 1, header.size(), file) == header.size();
      for (size_t got = 0; ok && (got = std::fread(buffer, 1, sizeof buffer, body_)) > 0;) {
        ok = std::fwrite(buffer, 1, got, file) == got;
      }
      if (!ok || std::ferror(body_)) Fail(errno);
    }
  }
  if (body_ != nullptr && body_ != file_.file()) std::fclose(body_);
  body_ = nullptr;
  if (error_.ok()) error_ = file_.Close();
  if (error_.ok()) {
    commit.Add(std::move(file_));
  } else {
    error_.Also(file_.Discard());
  }
  return error_;
}

}  // namespace record
