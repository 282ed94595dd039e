#include "png_directory.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "atomic_file.h"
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

// Whether the folder holds anything; false when it cannot be read (said by `error`).
bool HoldsAnything(const std::string& folder, int& error) {
  error = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    error = errno;
    return false;
  }
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  return any;
}

}  // namespace

PngDirectoryRecording::~PngDirectoryRecording() { RemoveWork(); }

void PngDirectoryRecording::RemoveWork() {
  if (work_.empty()) return;
  // Only what this recording wrote: the folder is ours from its mkdir on.
  for (size_t n = 1; n <= files_; ++n) ::unlink((work_ + FileName(n)).c_str());
  ::unlink((work_ + kTiming).c_str());
  ::rmdir(work_.c_str());
  work_.clear();
}

Status PngDirectoryRecording::Open(const std::string& directory) {
  directory_ = directory;
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  std::string target = directory_;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      return Status::CannotWrite("record into", directory_, "it is not a directory");
    }
    int error = 0;
    if (HoldsAnything(target, error)) {
      return Status::CannotWrite("record into", directory_, "it already holds files (name a new or empty directory)");
    }
    if (error != 0) return Status::CannotWrite("record into", directory_, error);
    // A link to a folder stays a link: the work replaces the folder it leads to.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr) {
      return Status::CannotWrite("record into", directory_, errno);
    }
    target = resolved;
  } else if (errno != ENOENT) {
    return Status::CannotWrite("record into", directory_, errno);
  }
  target_ = target;
  const std::string work =
      host::MakePartName(target, [](const std::string& name) { return ::mkdir(name.c_str(), 0777) == 0; });
  if (work.empty()) {
    return Status::CannotWrite("make directory", directory_, errno);
  }
  work_ = work + "/";
  return Status::Ok();
}

void PngDirectoryRecording::OnPicture(const platform::Picture& picture) {
  if (!error_.ok() || work_.empty()) return;
  const std::string name = FileName(++files_);
  const std::string shown = directory_ + name;  // the name the user will know it by
  FILE* file = std::fopen((work_ + name).c_str(), "wbx");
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

Status PngDirectoryRecording::Finish() {
  if (work_.empty()) return error_.ok() ? host::CannotWrite(directory_, ENOENT) : error_;
  if (error_.ok() && files_ == 0) {
    error_ = Status::CannotWrite("nothing was shown to record in " + host::Quoted(directory_));
  }
  if (error_.ok()) {
    FILE* timing = std::fopen((work_ + kTiming).c_str(), "wbx");
    if (timing == nullptr) {
      error_ = host::CannotWrite(directory_ + kTiming, errno);
    } else {
      std::fwrite(timing_.data(), 1, timing_.size(), timing);  // a failed write shows in the close
      error_ = host::CloseWritten(timing, directory_ + kTiming);
    }
  }
  if (error_.ok()) {
    // Takes the place of nothing or of an empty folder; a folder that got files since
    // the run began is left as it is.
    std::string work = work_;
    work.pop_back();
    if (std::rename(work.c_str(), target_.c_str()) == 0) {
      work_.clear();
      return Status::Ok();
    }
    const int error = errno;
    error_ = error == ENOTEMPTY || error == EEXIST
                 ? Status::CannotWrite("record into", directory_, "it got files of its own during the run", error)
                 : Status::CannotWrite("record into", directory_, error);
  }
  RemoveWork();
  return error_;
}

}  // namespace record
