#include "png_directory.h"

#include <cerrno>
#include <cstdio>

#include "png_writer.h"

namespace record {

using host::Status;

namespace {

constexpr char kTiming[] = "timing.txt";

std::string FileName(size_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%06zu.png", number);
  return name;
}

}  // namespace

Status PngDirectoryRecording::Open(const std::string& directory) {
  if (Status status = LoadPngWriter(); !status.ok()) return status;
  directory_ = directory;
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  return folder_.Create(directory_);
}

void PngDirectoryRecording::OnPicture(const platform::Picture& picture) {
  if (!error_.ok()) return;
  const std::string name = FileName(++files_);
  const std::string shown = directory_ + name;  // the name the user will know it by
  FILE* file = folder_.CreateInside(name);
  if (file == nullptr) {
    error_ = host::CannotWrite(shown, errno);
    return;
  }
  const raster::IndexedImage& image = composer_.Compose(picture, picture.time_us);
  PngOptions options;
  options.compression = 3;  // most of the size for much less of the time
  error_ = WritePalettePng(file, shown, image, *picture.dac, options);
  const Status closed = host::CloseWritten(file, shown);
  if (error_.ok()) error_ = closed;

  char line[48];
  std::snprintf(line, sizeof line, "%s %llu.%03llu\n", name.c_str(),
                static_cast<unsigned long long>(picture.time_us / 1000),
                static_cast<unsigned long long>(picture.time_us % 1000));
  timing_ += line;
}

Status PngDirectoryRecording::Finish(host::OutputCommit& commit) {
  if (error_.ok() && files_ == 0) {
    error_ = Status::CannotWrite("nothing was shown to record in " + host::Quoted(directory_));
  }
  if (error_.ok()) {
    FILE* timing = folder_.CreateInside(kTiming);
    if (timing == nullptr) {
      error_ = host::CannotWrite(directory_ + kTiming, errno);
    } else {
      std::fwrite(timing_.data(), 1, timing_.size(), timing);  // a failed write shows in the close
      error_ = host::CloseWritten(timing, directory_ + kTiming);
    }
  }
  if (error_.ok()) commit.Add(std::move(folder_));
  else error_.Also(folder_.Discard());
  return error_;
}

}  // namespace record
