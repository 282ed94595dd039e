// The commit of a run's outputs: all of them put in place together, or none.
//
// Each output (a file, AtomicFile, or a folder of frames, AtomicFolder) is made under a
// short temporary name in the folder of what it replaces. The commit puts one after
// another in place, each keeping what it replaces under a temporary name of its own
// folder (swapped with it by renameat2's RENAME_EXCHANGE where the file system has it,
// else kept by a hard link, or renamed aside, before the new one is renamed in); only
// when every output is in place are the old ones removed. A failure at any step puts
// every replaced file back and removes every temporary; whatever cannot be put back or
// removed is named in the failure. docs/output-files.md has the whole protocol.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "file_system.h"
#include "status.h"

namespace host {

// What one output has made beside its target, and its steps in the commit.
class PendingOutput {
 public:
  virtual ~PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // As the user named it, for messages.
  const std::string& path() const { return path_; }
  // Written where it is (a FIFO, a device, an empty folder that cannot be replaced):
  // nothing to put in place.
  bool in_place() const { return in_place_; }
  // The folder the temporary is in, and its name there: for a program that writes the
  // temporary itself. -1 and "" when written in place.
  int folder_fd() const { return folder_fd_; }
  const std::string& temporary_name() const { return temporary_; }

  // Removes what this output made and was not put in place (what is written in place
  // is only closed, but a folder's files made in place are removed); fails naming what
  // could not be removed.
  virtual Status Discard() = 0;

 protected:
  explicit PendingOutput(FileSystem& fs) : fs_(&fs) {}
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;

  // Forgets the last output (already discarded) for a new one, `path`.
  void Restart(const std::string& path);
  // Opens the folder `target` is in, where its temporary goes; 0 or an errno.
  int OpenFolderOf(const std::string& target);
  // Makes a temporary by `make` (0, or -1 with errno set) under a name of our own in the
  // target's folder, into `made`: 0, or an errno (EEXIST only when every name tried was
  // taken).
  static int MakeTemporary(const std::function<int(const std::string&)>& make, std::string& made);
  // `name` in the target's folder, as messages show it.
  std::string Beside(const std::string& name) const;
  // Removes the temporary while it holds this output's own (a folder's once its files
  // are gone); fails naming it.
  Status RemoveTemporary();
  // Closes the target's folder.
  void CloseFolder();
  // Gives the temporary the mode of what it replaces, and its owner and group where we
  // may (the owner only as root; the group when we are in it).
  Status KeepModeAndOwner();

  FileSystem* fs_;
  std::string path_;
  std::string folder_;            // the folder of the target, as reached from `path_`
  int folder_fd_ = -1;            // that folder, held by `folder_hold_`
  std::string name_;              // the target's name in it
  std::string temporary_;         // the temporary's name in it; "" none
  bool holds_temporary_ = false;  // the temporary holds this output (not the old one)
  bool in_place_ = false;

 private:
  friend class OutputCommit;
  virtual bool is_folder() const = 0;
  // Everything written, flushed to the disk and given the old one's mode: nothing of
  // the user's is touched yet.
  virtual Status Complete() = 0;
  // Once every output is in place: what was made stays.
  virtual void Keep() {}

  // Puts the output in place, keeping what it replaces beside it.
  Status PutInPlace();
  // Undoes PutInPlace: the old one back at its name, the new one under its temporary.
  Status PutBack();
  // Once every output is in place: removes the old ones.
  Status DropOld();

  Status ReplaceExisting(bool exchange);
  Status Failed(int error) const;
  Status KeptAs(const std::string& name, int error) const;
  Status CheckOldIsEmpty(const std::string& name) const;

  std::shared_ptr<const void> folder_hold_;  // shared with outputs in the same folder
  bool placed_ = false;                      // the new one is at the target's name
  bool linked_ = false;                      // ... and at its temporary's too (a hard link)
  std::string aside_;                        // where what it replaces is kept; "" nothing
};

// The outputs of one run, put in place together when all of them are complete.
class OutputCommit {
 public:
  OutputCommit() = default;
  OutputCommit(const OutputCommit&) = delete;
  OutputCommit& operator=(const OutputCommit&) = delete;
  ~OutputCommit() = default;  // what was not committed is discarded

  // Takes an output whose temporary is complete.
  template <typename Output>
  requires std::is_base_of_v<PendingOutput, Output>
  void Add(Output&& output) { outputs_.push_back(std::make_unique<Output>(std::move(output))); }
  // Puts every output in place (folders first: a folder may have got files of its own
  // during the run), or, when one cannot be, none: each replaced file is put back.
  // Fails naming what could not be put in place, and whatever could not be put back or
  // removed.
  Status Commit();
  // Removes every output taken; fails naming what could not be removed.
  Status Discard();

 private:
  std::vector<std::unique_ptr<PendingOutput>> outputs_;
};

}  // namespace host
