#include "png_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "png_writer.h"

namespace record {

PngDirectoryRecording::~PngDirectoryRecording() {
  files_.clear();
  timing_file_.Discard();
  if (made_directory_) ::rmdir(directory_.c_str());
}

std::string PngDirectoryRecording::Open(const std::string& directory) {
  directory_ = directory;
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  if (::mkdir(directory_.c_str(), 0777) == 0) {
    made_directory_ = true;
  } else if (errno != EEXIST) {
    return "cannot make directory '" + directory_ + "': " + std::strerror(errno);
  }
  struct stat info {};
  if (::stat(directory_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return "cannot record into '" + directory_ + "': it is not a directory";
  }
  // timing.txt is made now, which shows the directory can be written before the run.
  return timing_file_.Create(directory_ + "timing.txt");
}

void PngDirectoryRecording::OnPicture(const platform::Picture& picture) {
  if (!error_.empty()) return;
  char name[16];
  std::snprintf(name, sizeof name, "%06zu.png", files_.size() + 1);
  AtomicFile& file = files_.emplace_back();
  if (error_ = file.Create(directory_ + name); !error_.empty()) return;
  const raster::IndexedImage& image = composer_.Compose(picture, picture.time_us);
  PngOptions options;
  options.compression = 3;  // most of the size for much less of the time
  error_ = WritePalettePng(file.file(), file.path(), image, *picture.dac, options);
  if (error_.empty()) error_ = file.Close();

  char line[48];
  std::snprintf(line, sizeof line, "%s %llu.%03llu\n", name, static_cast<unsigned long long>(picture.time_us / 1000),
                static_cast<unsigned long long>(picture.time_us % 1000));
  timing_ += line;
}

std::string PngDirectoryRecording::Finish() {
  if (error_.empty() && files_.empty()) error_ = "nothing was shown to record in '" + directory_ + "'";
  if (error_.empty()) {
    FILE* timing = timing_file_.file();
    if (std::fwrite(timing_.data(), 1, timing_.size(), timing) != timing_.size()) {
      error_ = CannotWrite(timing_file_.path(), errno);
    }
  }
  if (error_.empty()) error_ = timing_file_.Close();
  for (AtomicFile& file : files_) {
    if (!error_.empty()) break;
    error_ = file.Commit();
  }
  if (error_.empty()) error_ = timing_file_.Commit();
  if (!error_.empty()) {
    // Nothing of a failed recording stays, not even the files already renamed.
    for (AtomicFile& file : files_) {
      if (file.committed()) ::unlink(file.path().c_str());
    }
    return error_;
  }
  made_directory_ = false;
  return "";
}

}  // namespace record
