#include "gif_format.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace record {
namespace {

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

}  // namespace

GifFile::~GifFile() {
  if (body_ != nullptr && body_ != file_.file()) std::fclose(body_);
}

host::Status GifFile::Open(const std::string& path) {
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
    const std::vector<uint8_t> room = Header({});
    Write(room.data(), room.size());
  }
  return error_;
}

std::vector<uint8_t> GifFile::Header(const std::array<uint32_t, 256>& table) const {
  // The screen, with the file's table of 256 colours (the colour resolution 8 bits),
  // and the NETSCAPE2.0 block that plays it again and again.
  std::vector<uint8_t> header = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0xF7, 0, 0};
  PutWord(&header[6], width_);
  PutWord(&header[8], height_);
  PutTable(table.data(), 256, header);
  header.insert(header.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  return header;
}

bool GifFile::Write(const void* data, size_t size) {
  if (!error_.ok()) return false;
  errno = 0;
  if (std::fwrite(data, 1, size, body_) == size) return true;
  Fail(errno);
  return false;
}

void GifFile::Fail(host::Status status) {
  if (error_.ok()) error_ = std::move(status);
}

void GifFile::Fail(int error) { Fail(host::CannotWrite(file_.path(), error != 0 ? error : EIO)); }

void GifFile::Write(const GifFrame& frame) {
  const present::Rect& r = frame.rect;
  // The graphic control: left on screen under the next frame, its delay, its
  // transparent index; then the image's place and its own table, if any.
  std::vector<uint8_t> head = {0x21, 0xF9, 4, static_cast<uint8_t>(1 << 2 | (frame.transparent >= 0 ? 1 : 0)),
                               0, 0, static_cast<uint8_t>(std::max(frame.transparent, 0)), 0, 0x2C,
                               0, 0, 0, 0, 0, 0, 0, 0,
                               static_cast<uint8_t>(frame.local ? 0x80 | (frame.code_size - 1) : 0)};
  PutWord(&head[4], frame.delay_cs);
  PutWord(&head[9], r.x);
  PutWord(&head[11], r.y);
  PutWord(&head[13], r.w);
  PutWord(&head[15], r.h);
  if (frame.local) PutTable(frame.table.data(), frame.table_size, head);
  if (Write(head.data(), head.size())) Write(frame.data.data(), frame.data.size());
}

host::Status GifFile::Finish(const std::array<uint32_t, 256>& table, host::OutputCommit& commit) {
  if (body_ == nullptr) return error_.ok() ? host::CannotWrite(file_.path(), EBADF) : error_;
  static const uint8_t kTrailer = 0x3B;
  Write(&kTrailer, 1);

  // The header, now that the file's table is known: over the room kept for it, or
  // before the frames.
  const std::vector<uint8_t> header = Header(table);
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
  if (body_ != file_.file()) std::fclose(body_);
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
