// The files a run writes (--trace, --record, --shot), each made under a short temporary
// name in the folder of the file it replaces and put in place only when the whole run is
// complete: an OutputCommit puts every one in place together, or none, so that a failed
// or interrupted run leaves nothing half-written and replaces no file of the user's.
//
// A symbolic link is followed and stays a link: the temporary goes beside the file it
// leads to, and replaces that, keeping its mode (and its owner and group where that is
// permitted). A file the user may not write is refused, as the shell's `>` would refuse
// it. A character device or a FIFO is not ours to replace: it is opened and written
// directly, and so is a file reached through /proc's links to open descriptors
// (/dev/stdout), added to as that descriptor would be.
//
// A folder (--record DIR/) is made the same way beside the new or empty folder it takes
// the place of; an empty folder that cannot be replaced (a mount point, or one in a
// folder the user may not change) is written into in place instead, and emptied again
// when the run fails.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "status.h"

namespace host {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary unless it was committed

  // Creates an empty temporary file beside the file `path` leads to, or opens `path`
  // itself when it is a character device or FIFO (waiting for a FIFO's reader). Failures
  // name `path`.
  Status Create(const std::string& path);
  // Makes the temporary folder for the new or empty folder `path` names (which may end
  // in slashes), or takes the folder itself when it cannot be replaced. A folder that
  // holds anything is refused. Failures name `path`.
  Status CreateFolder(const std::string& path);

  // The open temporary file, for writing; null once closed, and for a folder.
  FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  bool in_place() const { return in_place_; }
  bool is_folder() const { return is_folder_; }
  // The folder the temporary is in, and its name there: for a program that writes the
  // temporary itself. -1 and "" when written in place.
  int folder_fd() const { return folder_fd_; }
  const std::string& temporary_name() const { return temporary_; }

  // A folder's: creates the new file `name` in it, for writing (it goes with the folder
  // if the folder is discarded). Null, with errno set, when it cannot.
  FILE* CreateInside(const std::string& name);

  // Flushes and closes the temporary file. Failures name `path`.
  Status Close();
  // Closes the temporary and puts it in place of what `path` leads to (in place: closes
  // it). An OutputCommit does this for every output of a run.
  Status Commit();
  // Closes and removes the temporary (in place: closes it; a folder written in place is
  // emptied of what was made in it).
  void Discard();

 private:
  Status OpenInPlace(int flags);
  Status TakeEmptyFolder(const std::string& folder);
  void Reset();

  std::string path_;       // as the user named it, for messages
  int folder_fd_ = -1;     // the folder the target is in
  std::string name_;       // the target's name in that folder
  std::string temporary_;  // the temporary's name in that folder; "" none
  FILE* file_ = nullptr;
  bool write_failed_ = false;
  bool in_place_ = false;
  bool is_folder_ = false;
  int inside_fd_ = -1;               // a folder's own descriptor, where its files go
  std::vector<std::string> inside_;  // the files made in it
};

// The outputs of one run, put in place together when all of them are complete.
class OutputCommit {
 public:
  OutputCommit() = default;
  OutputCommit(const OutputCommit&) = delete;
  OutputCommit& operator=(const OutputCommit&) = delete;
  ~OutputCommit() = default;  // what was not committed is discarded

  // Takes an output whose temporary is complete.
  void Add(AtomicFile output) { outputs_.push_back(std::move(output)); }
  // Puts every output in place, folders first (a folder may have got files of its own
  // during the run); stops at the first that cannot be, and discards the rest.
  Status Commit();

 private:
  std::vector<AtomicFile> outputs_;
};

// Refuses, as bad usage, two of `paths` (the outputs of one run) that reach the same
// file, however they name it: through a link, a hard link, another spelling, or a file
// and a folder of one name. A file that does not exist yet is known by its folder and
// name.
Status CheckOneFileEach(const std::vector<std::string>& paths);

// "cannot write 'PATH': REASON", the failure every output gives for a file.
Status CannotWrite(const std::string& path, int error);

// Flushes and closes `file`, written for `path`; fails, naming `path`, when a write did.
Status CloseWritten(FILE* file, const std::string& path);

}  // namespace host
