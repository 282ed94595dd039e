#include "png_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "png_writer.h"

namespace record {

using host::Status;

PngDirectoryRecording::~PngDirectoryRecording() {
  files_.clear();
  timing_file_.Discard();
  if (made_directory_) ::rmdir(directory_.c_str());
}

Status PngDirectoryRecording::Open(const std::string& directory) {
  directory_ = directory;
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  if (::mkdir(directory_.c_str(), 0777) == 0) {
    made_directory_ = true;
  } else if (errno != EEXIST) {
    const int error = errno;
    return Status::CannotWrite("cannot make directory '" + directory_ + "': " + std::strerror(error), error);
  }
  struct stat info {};
  if (::stat(directory_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Status::CannotWrite("cannot record into '" + directory_ + "': it is not a directory", ENOTDIR);
  }
  // timing.txt is made now, which shows the directory can be written before the run.
  return timing_file_.Create(directory_ + "timing.txt");
}

void PngDirectoryRecording::OnPicture(const platform::Picture& picture) {
  if (!error_.ok()) return;
  char name[16];
  std::snprintf(name, sizeof name, "%06zu.png", files_.size() + 1);
  AtomicFile& file = files_.emplace_back();
  if (error_ = file.Create(directory_ + name); !error_.ok()) return;
  const raster::IndexedImage& image = composer_.Compose(picture, picture.time_us);
  PngOptions options;
  options.compression = 3;  // most of the size for much less of the time
  error_ = WritePalettePng(file.file(), file.path(), image, *picture.dac, options);
  if (error_.ok()) error_ = file.Close();

  char line[48];
  std::snprintf(line, sizeof line, "%s %llu.%03llu\n", name, static_cast<unsigned long long>(picture.time_us / 1000),
                static_cast<unsigned long long>(picture.time_us % 1000));
  timing_ += line;
}

Status PngDirectoryRecording::Finish() {
  if (error_.ok() && files_.empty()) {
    error_ = Status::CannotWrite("nothing was shown to record in '" + directory_ + "'");
  }
  if (error_.ok()) {
    FILE* timing = timing_file_.file();
    if (std::fwrite(timing_.data(), 1, timing_.size(), timing) != timing_.size()) {
      error_ = CannotWrite(timing_file_.path(), errno);
    }
  }
  if (error_.ok()) error_ = timing_file_.Close();
  for (AtomicFile& file : files_) {
    if (!error_.ok()) break;
    error_ = file.Commit();
  }
  if (error_.ok()) error_ = timing_file_.Commit();
  if (!error_.ok()) {
    // Nothing of a failed recording stays, not even the files already renamed.
    for (AtomicFile& file : files_) {
      if (file.committed()) ::unlink(file.path().c_str());
    }
    return error_;
  }
  made_directory_ = false;
  return Status::Ok();
}

}  // namespace record
