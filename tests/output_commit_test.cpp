// The outputs of a run through a file system that fails: for N = 1, 2, ... the N-th call
// the outputs make fails (once, or from then on), and every time the user's files are
// as they were, or every output is new, and nothing is left without a word. Then each
// output on its own: what it replaces, what it writes in place, the names it takes; and
// which file each output reaches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "atomic_folder.h"
#include "file_system.h"
#include "output_commit.h"
#include "output_identity.h"
#include "test_files.h"
#include "support/status_ok.h"

namespace {

namespace fs = std::filesystem;
using testing_files::FifoReader;
using testing_files::KindAt;
using testing_files::MakeNullDevice;
using testing_files::Scratch;
using testing_files::Slurp;
using testing_files::TmpfsMount;

// The real file system, but call `fail_at` (counted from 1), or every call from then on,
// fails with `error`; and, as some file systems, without renameat2's flags or hard links.
class FaultyFileSystem final : public host::FileSystem {
 public:
  int fail_at = 0;  // 0: none
  int error = EIO;
  bool from_then_on = false;
  bool has_rename_flags = true;
  bool has_links = true;
  // Every temporary name is taken, for this many tries (-1: all of them).
  int names_taken = 0;

  std::string failed_call;  // the call that failed first, with its names

  int calls() const { return calls_; }
  bool failed() const { return fail_at > 0 && calls_ >= fail_at; }

  int Open(int folder, const char* path, int flags, mode_t mode) override {
    if (Fails("open", path) || Taken(path, flags & O_EXCL)) return -1;
    return real_.Open(folder, path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    return Fails("write") ? -1 : real_.Write(fd, data, size);
  }
  off_t Seek(int fd, off_t offset, int whence) override { return Fails("seek") ? -1 : real_.Seek(fd, offset, whence); }
  // What reaches the disk and when is no part of what is tested: only the call.
  int Sync(int) override { return Fails("fsync") ? -1 : 0; }
  int Close(int fd) override {
    const bool fails = Fails("close");
    const int result = real_.Close(fd);  // a failed close still releases the descriptor
    if (fails) errno = error;
    return fails ? -1 : result;
  }
  int Stat(int folder, const char* path, struct stat& info, int flags) override {
    return Fails("stat", path) ? -1 : real_.Stat(folder, path, info, flags);
  }
  int IsMountPoint(int fd) override { return Fails("statx") ? -1 : real_.IsMountPoint(fd); }
  ssize_t ReadLink(int folder, const char* path, char* to, size_t size) override {
    return Fails("readlink", path) ? -1 : real_.ReadLink(folder, path, to, size);
  }
  int Access(int folder, const char* path, int mode, int flags) override {
    return Fails("access", path) ? -1 : real_.Access(folder, path, mode, flags);
  }
  int RealPath(const char* path, std::string& resolved) override {
    return Fails("realpath", path) ? -1 : real_.RealPath(path, resolved);
  }
  int HoldsAnything(int fd) override { return Fails("readdir") ? -1 : real_.HoldsAnything(fd); }
  int MakeFolder(int folder, const char* name, mode_t mode) override {
    if (Fails("mkdir", name) || Taken(name, true)) return -1;
    return real_.MakeFolder(folder, name, mode);
  }
  int Rename(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) override {
    if (Fails("rename", from, to)) return -1;
    if (flags != 0 && !has_rename_flags) return Refuse(EINVAL);
    return real_.Rename(from_folder, from, to_folder, to, flags);
  }
  int Link(int from_folder, const char* from, int to_folder, const char* to) override {
    if (Fails("link", from, to)) return -1;
    if (!has_links) return Refuse(EPERM);
    return real_.Link(from_folder, from, to_folder, to);
  }
  int Remove(int folder, const char* name, int flags) override {
    return Fails("unlink", name) ? -1 : real_.Remove(folder, name, flags);
  }
  int ChangeMode(int folder, const char* name, mode_t mode) override {
    return Fails("chmod", name) ? -1 : real_.ChangeMode(folder, name, mode);
  }
  int ChangeOwner(int folder, const char* name, uid_t owner, gid_t group) override {
    return Fails("chown", name) ? -1 : real_.ChangeOwner(folder, name, owner, group);
  }

 private:
  bool Fails(const char* call, const char* name = "", const char* to = "") {
    ++calls_;
    if (calls_ == fail_at) failed_call = std::string(call) + " " + name + (*to != '\0' ? " " : "") + to;
    if (fail_at == 0 || calls_ < fail_at || (calls_ > fail_at && !from_then_on)) return false;
    errno = error;
    return true;
  }
  bool Taken(const char* name, bool exclusive) {
    const std::string_view base = std::string_view(name).substr(std::string_view(name).rfind('/') + 1);
    if (!exclusive || !base.starts_with("." INTRO_PROGRAM "-") || names_taken == 0) return false;
    if (names_taken > 0) --names_taken;
    errno = EEXIST;
    return true;
  }
  static int Refuse(int error) {
    errno = error;
    return -1;
  }

  host::FileSystem& real_ = host::RealFileSystem();
  int calls_ = 0;
};

// What is under a folder: each name (relative, recursive) with its kind, inode, mode and
// bytes.
struct Entry {
  char kind;  // f, d, l
  ino_t inode;
  mode_t mode;
  std::string bytes;  // a file's; a link's target
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

Tree TreeOf(const fs::path& root) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(item.path().c_str(), &info);
    Entry entry{S_ISDIR(info.st_mode) ? 'd' : S_ISLNK(info.st_mode) ? 'l' : 'f', info.st_ino, info.st_mode & 07777, ""};
    if (entry.kind == 'f') entry.bytes = Slurp(item.path());
    if (entry.kind == 'l') entry.bytes = fs::read_symlink(item.path()).string();
    tree[item.path().lexically_relative(root).string()] = entry;
  }
  return tree;
}

// A run's outputs, as the program makes them: files replacing the user's in two folders
// (one through a link), a new file, a new folder of frames, an empty folder of the
// user's replaced, and, where a tmpfs can be mounted, an empty mount point filled in
// place.
struct RunOutputs {
  struct File {
    const char* path;
    const char* bytes;
  };
  static constexpr File kFiles[] = {
      {"A/t.txt", "the new trace\n"},
      {"B/a.gif", "GIF89a new"},
      {"B/new.png", "\x89PNG new"},
      {"A/link.txt", "through the link"},
  };
  struct Folder {
    const char* path;
    std::vector<std::string> files;
  };
  std::vector<Folder> folders = {
      {"C/frames/", {"000001.png", "000002.png", "timing.txt"}},
      {"E/", {"000001.png"}},
  };

  // The user's files, as they are before each run.
  static void MakeUsersFiles(const Scratch& scratch) {
    for (const char* folder : {"A", "B", "C", "E"}) fs::create_directory(scratch.Path(folder));
    std::ofstream(scratch.Path("A/t.txt")) << "the user's trace";
    ::chmod(scratch.Path("A/t.txt").c_str(), 0640);
    std::ofstream(scratch.Path("A/t2.txt")) << "the user's file behind a link";
    fs::create_symlink("t2.txt", scratch.Path("A/link.txt"));
    std::ofstream(scratch.Path("B/a.gif")) << "the user's GIF";
    std::ofstream(scratch.Path("B/keep.txt")) << "not an output";
  }

  // Makes, writes and commits every output, through `fs`.
  static host::Status Make(host::FileSystem& fs, const Scratch& scratch, const std::vector<Folder>& folders) {
    host::Status status;
    host::OutputCommit commit;
    for (const File& f : kFiles) {
      host::AtomicFile file(fs);
      status = file.Create(scratch.Path(f.path));
      if (status.ok()) {
        std::fputs(f.bytes, file.file());
        status = file.Close();
      }
      if (!status.ok()) return status.Also(file.Discard()).Also(commit.Discard());
      commit.Add(std::move(file));
    }
    for (const Folder& f : folders) {
      host::AtomicFolder folder(fs);
      status = folder.Create(scratch.Path(f.path));
      for (size_t i = 0; status.ok() && i < f.files.size(); ++i) {
        FILE* file = folder.CreateInside(f.files[i]);
        status = file == nullptr ? host::CannotWrite(f.files[i], errno) : host::Status::Ok();
        if (file != nullptr) {
          std::fputs(f.files[i].c_str(), file);
          status = host::CloseWritten(file, f.files[i]);
        }
      }
      if (!status.ok()) return status.Also(folder.Discard()).Also(commit.Discard());
      commit.Add(std::move(folder));
    }
    return commit.Commit();
  }

  // The tree after a run that succeeded, from the tree before it: what a commit makes
  // anew has inode 0.
  Tree Committed(Tree tree) const {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto put = [&](const std::string& name, char kind, mode_t mode, const std::string& bytes) {
      Entry& entry = tree[name];
      // A replaced file or folder keeps its mode.
      entry = {kind, 0, entry.kind == kind ? entry.mode : mode & ~mask, bytes};
    };
    for (const File& f : kFiles) put(f.path == std::string("A/link.txt") ? "A/t2.txt" : f.path, 'f', 0666, f.bytes);
    for (const Folder& f : folders) {
      const std::string folder = f.path;
      put(folder.substr(0, folder.size() - 1), 'd', 0777, "");
      for (const std::string& name : f.files) put(folder + name, 'f', 0666, name);
    }
    return tree;
  }
};

// `tree` with the inodes of what a commit makes anew left out.
Tree WithoutNewInodes(Tree tree, const Tree& expected) {
  for (auto& [name, entry] : tree) {
    const auto it = expected.find(name);
    if (it != expected.end() && it->second.inode == 0) entry.inode = 0;
  }
  return tree;
}

std::string Shown(const Entry* entry) {
  if (entry == nullptr) return "nothing";
  return std::string(1, entry->kind) + " inode " + std::to_string(entry->inode) + " mode " +
         std::to_string(entry->mode) + " '" + entry->bytes + "'";
}

// Whether `got` is `want` (inodes of what is made anew aside), or what differs.
::testing::AssertionResult Same(const Tree& got, const Tree& want) {
  const Tree seen = WithoutNewInodes(got, want);
  if (seen == want) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  std::map<std::string, std::pair<const Entry*, const Entry*>> names;
  for (const auto& [name, entry] : seen) names[name].first = &entry;
  for (const auto& [name, entry] : want) names[name].second = &entry;
  for (const auto& [name, both] : names) {
    if (both.first == nullptr || both.second == nullptr || !(*both.first == *both.second)) {
      failure << name << ": " << Shown(both.first) << ", not " << Shown(both.second) << "\n";
    }
  }
  return failure;
}

// Whether `message` names `name` (a path in the scratch) or a folder it is in.
bool Named(const std::string& message, const std::string& scratch, std::string name) {
  for (;;) {
    if (message.find(host::Quoted(scratch + "/" + name)) != std::string::npos) return true;
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return false;
    name.resize(slash);
  }
}

TEST(OutputCommit, AFailureAtAnyCallLeavesTheUsersFilesAsTheyWereOrNamesWhatIsLeft) {
  struct Mode {
    const char* what;
    bool from_then_on;
    bool rename_flags;
    bool links;
  };
  const Mode modes[] = {
      {"one call fails", false, true, true},
      {"one call fails, without renameat2's flags", false, false, true},
      {"one call fails, without renameat2's flags or hard links", false, false, false},
      {"every call fails from one on", true, true, true},
      {"every call fails from one on, without renameat2's flags", true, false, true},
  };
  Scratch scratch;
  // On a tmpfs where one can be mounted: the thousands of runs then take no disk's time.
  TmpfsMount memory(scratch.dir().string());
  RunOutputs run;
  // An empty mount point cannot be replaced: its files are written in place.
  fs::create_directory(scratch.Path("M"));
  TmpfsMount mount(scratch.Path("M"));
  if (mount.mounted()) run.folders.push_back({"M/", {"000001.png", "timing.txt"}});
  else std::printf("no mount point among the outputs: cannot mount a tmpfs (%s)\n", std::strerror(errno));
  const auto reset = [&] {
    for (const auto& item : fs::directory_iterator(scratch.dir())) {
      if (item.path().filename() != "M") fs::remove_all(item.path());
    }
    for (const auto& item : fs::directory_iterator(scratch.Path("M"))) fs::remove_all(item.path());
    RunOutputs::MakeUsersFiles(scratch);
    return TreeOf(scratch.dir());
  };
  const std::string root = scratch.dir().string();
  for (const Mode& mode : modes) {
    for (const int error : {ENOSPC, EIO, EACCES, EXDEV}) {
      int runs = 0;
      for (int n = 1;; ++n, ++runs) {
        SCOPED_TRACE(std::string(mode.what) + ", " + std::strerror(error) + ", at call " + std::to_string(n));
        const Tree before = reset();
        FaultyFileSystem faulty;
        faulty.fail_at = n;
        faulty.error = error;
        faulty.from_then_on = mode.from_then_on;
        faulty.has_rename_flags = mode.rename_flags;
        faulty.has_links = mode.links;
        const host::Status status = RunOutputs::Make(faulty, scratch, run.folders);
        SCOPED_TRACE("the call that failed: " + faulty.failed_call);
        const Tree after = TreeOf(scratch.dir());
        const Tree committed = run.Committed(before);
        // A call that failed and changed nothing of the outcome (an owner that could
        // not be given, a folder taken to be written in place) need not be told.
        if (status.ok()) {
          ASSERT_TRUE(Same(after, committed));
          if (!faulty.failed()) break;
          continue;
        }
        const std::string& message = status.message();
        // Nothing of the user's is lost without a word: each old file is at its name,
        // or replaced by the new one, or where the message says it is kept.
        for (const auto& [name, entry] : before) {
          const auto it = after.find(name);
          if (it != after.end() && it->second == entry) continue;
          const auto made = committed.find(name);
          if (it != after.end() && made != committed.end() && made->second.inode == 0 &&
              WithoutNewInodes({*it}, committed) == Tree{*made}) {
            continue;
          }
          bool kept = false;
          for (const auto& [other, found] : after) {
            kept = kept || (found.inode == entry.inode && found.bytes == entry.bytes && Named(message, root, other));
          }
          ASSERT_TRUE(kept) << name << " is lost: " << message;
        }
        // Whatever else is there is named, or is the new outputs.
        for (const auto& [name, entry] : after) {
          if (before.contains(name) || committed.contains(name)) continue;
          ASSERT_TRUE(Named(message, root, name)) << name << " is left unnamed: " << message;
        }
        if (mode.from_then_on) continue;
        // One failure: all or nothing, and anything left is the old files kept once
        // every new one was in place.
        if (after != before) {
          Tree in_place = after;
          std::erase_if(in_place, [&](const auto& item) { return !committed.contains(item.first); });
          ASSERT_TRUE(Same(in_place, committed)) << message;
          ASSERT_NE(message.find("in place"), std::string::npos) << message;
        }
      }
      std::printf("%s, %s: %d calls\n", mode.what, std::strerror(error), runs);
      EXPECT_GT(runs, 50) << mode.what << ": the outputs made fewer calls than they should";
    }
  }
}

// ---- Temporary names -------------------------------------------------------------------

// Any number of outputs share a folder; a name a temporary cannot have is stepped over,
// and a folder where every name is taken says so.
TEST(AtomicFile, AnyNumberOfTemporariesShareAFolder) {
  Scratch scratch;
  std::vector<host::AtomicFile> files(300);
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(files[i].Create(scratch.Path("shot" + std::to_string(i) + ".png")).ok()) << i;
  }
  EXPECT_EQ(scratch.Names().size(), files.size());
  files.clear();
  EXPECT_TRUE(scratch.Names().empty());

  // Names taken by files of an earlier process of our number, a few or all of them.
  struct Case {
    int taken;            // -1: every name
    const char* refused;  // "" accepted
  };
  const Case cases[] = {
      {3, ""},
      {-1, "every name tried for a temporary file beside it is taken"},
  };
  for (const Case& c : cases) {
    FaultyFileSystem faulty;
    faulty.names_taken = c.taken;
    host::AtomicFile file(faulty);
    const host::Status status = file.Create(scratch.Path("out.png"));
    if (*c.refused == '\0') {
      EXPECT_TRUE(status.ok()) << status.message();
    } else {
      EXPECT_NE(status.message().find(c.refused), std::string::npos) << status.message();
    }
  }
  EXPECT_TRUE(scratch.Names().empty());
}

// ---- What each output is and where it writes ----------------------------------------------

using testing_support::Ok;

// Puts `output` (an AtomicFile or AtomicFolder) in place as a run's only output.
template <typename Output>
host::Status CommitAlone(Output& output) {
  host::OutputCommit commit;
  commit.Add(std::move(output));
  return commit.Commit();
}

TEST(AtomicFile, ReplacesOnlyWhatIsAFileAndWritesDevicesAndFifosInPlace) {
  struct Case {
    const char* what;
    std::function<bool(const Scratch&)> make;  // false: cannot be made here
    const char* kind_after;                     // of "target"
    const char* holds;                          // the file that holds the bytes, "" none
  };
  const auto link = [](const char* to, const char* name = "target") {
    return [=](const Scratch& s) { return ::symlink(to, s.Path(name).c_str()) == 0; };
  };
  const auto old_file = [](const Scratch& s, const char* name) { std::ofstream(s.Path(name)) << "old"; };
  const Case cases[] = {
      {"nothing there", [](const Scratch&) { return true; }, "file", "target"},
      {"a file", [&](const Scratch& s) { old_file(s, "target"); return true; }, "file", "target"},
      {"a link to a file", [&](const Scratch& s) { old_file(s, "real"); return link("real")(s); }, "link to real",
       "real"},
      {"a link to nothing yet", [&](const Scratch& s) { fs::create_directory(s.Path("sub")); return link("sub/new")(s); },
       "link to sub/new", "sub/new"},
      {"links to a link", [&](const Scratch& s) { old_file(s, "real"); return link("real", "hop")(s) && link("hop")(s); },
       "link to hop", "real"},
      {"a FIFO", [](const Scratch& s) { return ::mkfifo(s.Path("target").c_str(), 0666) == 0; }, "fifo", ""},
      {"a device", [](const Scratch& s) { return MakeNullDevice(s.Path("target")); }, "device", ""},
      {"a link to a device", [&](const Scratch& s) { return MakeNullDevice(s.Path("null")) && link("null")(s); },
       "link to null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    if (!c.make(scratch)) {
      std::printf("skipped '%s': %s\n", c.what, std::strerror(errno));
      continue;
    }
    const std::vector<std::string> names_before = [&] {
      auto names = scratch.Names();
      if (std::find(names.begin(), names.end(), c.holds) == names.end() && *c.holds != '\0') names.push_back(c.holds);
      std::sort(names.begin(), names.end());
      return names;
    }();
    std::optional<FifoReader> reader;
    if (KindAt(scratch.Path("target")) == "fifo") reader.emplace(scratch.Path("target"));
    {
      host::AtomicFile file;
      ASSERT_TRUE(Ok(file.Create(scratch.Path("target"))));
      ASSERT_NE(file.file(), nullptr);
      std::fputs("new bytes\n", file.file());
      ASSERT_TRUE(Ok(CommitAlone(file)));
    }
    EXPECT_EQ(KindAt(scratch.Path("target")), c.kind_after);
    if (*c.holds != '\0') {
      EXPECT_EQ(Slurp(scratch.Path(c.holds)), "new bytes\n");
    }
    if (reader) {
      EXPECT_EQ(reader->Got(), "new bytes\n");
    }
    EXPECT_EQ(scratch.Names(), names_before) << "a temporary stayed, or something else was made";
  }
}

// A link to one of the process's own descriptors (as /dev/stderr is) adds to the file
// that descriptor writes, which stays the same file.
TEST(AtomicFile, ALinkToAnOpenDescriptorAddsToItsFile) {
  Scratch scratch;
  const int fd = ::open(scratch.Path("log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "before\n", 7), 7);
  struct stat before {};
  ::fstat(fd, &before);
  const std::string to = "/proc/self/fd/" + std::to_string(fd);
  ASSERT_EQ(::symlink(to.c_str(), scratch.Path("out").c_str()), 0);
  {
    host::AtomicFile file;
    ASSERT_TRUE(Ok(file.Create(scratch.Path("out"))));
    std::fputs("new bytes\n", file.file());
    ASSERT_TRUE(Ok(CommitAlone(file)));
  }
  ASSERT_EQ(::write(fd, "after\n", 6), 6);
  struct stat after {};
  ::stat(scratch.Path("log").c_str(), &after);
  ::close(fd);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(Slurp(scratch.Path("log")), "before\nnew bytes\nafter\n");
  EXPECT_EQ(KindAt(scratch.Path("out")), "link to " + to);
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"log", "out"}));
}

TEST(AtomicFile, ADirectoryIsNotReplacedAndADiscardedFileLeavesNothing) {
  Scratch scratch;
  fs::create_directory(scratch.Path("dir"));
  host::AtomicFile file;
  const host::Status refused = file.Create(scratch.Path("dir"));
  EXPECT_EQ(refused.kind(), host::Status::Kind::CannotWrite);
  EXPECT_NE(refused.message().find("it is a directory"), std::string::npos) << refused.message();
  std::ofstream(scratch.Path("kept")) << "old";
  ASSERT_TRUE(Ok(file.Create(scratch.Path("kept"))));
  std::fputs("new", file.file());
  EXPECT_TRUE(Ok(file.Discard()));
  EXPECT_EQ(Slurp(scratch.Path("kept")), "old");
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"dir", "kept"}));
}

// As in-place editors do: the new file gets the old one's mode, and its owner and group
// where that is permitted (another user's only as root); an empty folder's too.
TEST(AtomicFile, AReplacedFileKeepsItsModeAndOwner) {
  struct Case {
    const char* what;
    mode_t mode;
    bool nobodys;  // owned by the user nobody
    bool folder = false;
  };
  const Case cases[] = {
      {"a private file", 0600, false},
      {"a file set-group-ID", 02750, false},
      {"another user's file", 0640, true},
      {"a private empty folder", 0700, false, true},
  };
  const passwd* nobody = ::getpwnam("nobody");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.nobodys && (::geteuid() != 0 || nobody == nullptr)) {
      std::printf("skipped '%s': only root may give a file to another user\n", c.what);
      continue;
    }
    Scratch scratch;
    const std::string target = scratch.Path("target");
    if (c.folder) fs::create_directory(target);
    else std::ofstream(target) << "old";
    if (c.nobodys) {
      ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    if (c.folder) {
      host::AtomicFolder folder;
      ASSERT_TRUE(Ok(folder.Create(target + "/")));
      ASSERT_TRUE(Ok(CommitAlone(folder)));
    } else {
      host::AtomicFile file;
      ASSERT_TRUE(Ok(file.Create(target)));
      std::fputs("new", file.file());
      ASSERT_TRUE(Ok(CommitAlone(file)));
    }
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (!c.folder) {
      EXPECT_EQ(Slurp(target), "new");
    }
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"target"});
  }
}

// The temporary's name is short and in the target's own folder, so every name and path
// the file system takes works: a name of 255 bytes, and a path of 4095 (for a folder,
// that of its files).
TEST(AtomicFile, EveryNameTheFileSystemTakesWorks) {
  Scratch scratch;
  std::string deep = scratch.dir().string();
  const size_t kPathMax = PATH_MAX - 1;  // without the terminating null
  while (deep.size() + 1 + 200 + 1 + 50 < kPathMax) {
    deep += "/" + std::string(200, 'd');
    ASSERT_TRUE(fs::create_directory(deep));
  }
  struct Case {
    const char* what;
    std::string path;
    bool folder;
  };
  const Case cases[] = {
      {"a name of 255 bytes", scratch.Path(std::string(251, 'n') + ".gif"), false},
      {"a folder of 255 bytes", scratch.Path(std::string(255, 'f')) + "/", true},
      {"a path of 4095 bytes", deep + "/" + std::string(kPathMax - deep.size() - 1 - 4, 'p') + ".txt", false},
      {"a folder whose files reach 4095 bytes", deep + "/" + std::string(kPathMax - deep.size() - 12, 'q') + "/",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.path.size() + (c.folder ? 10 : 0), kPathMax);
    if (c.folder) {
      host::AtomicFolder folder;
      ASSERT_TRUE(Ok(folder.Create(c.path)));
      std::fclose(folder.CreateInside("000001.png"));
      ASSERT_TRUE(Ok(CommitAlone(folder)));
    } else {
      host::AtomicFile file;
      ASSERT_TRUE(Ok(file.Create(c.path)));
      std::fputs("bytes", file.file());
      ASSERT_TRUE(Ok(CommitAlone(file)));
    }
    EXPECT_TRUE(fs::exists(c.folder ? c.path + "000001.png" : c.path));
  }
  for (const std::string& name : scratch.Names()) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << "a temporary stayed: " << name;
  }
}

// ---- Which file each output reaches -----------------------------------------------------

TEST(CheckOneFileEach, TwoOutputsOfOneFileAreRefusedHoweverTheyAreNamed) {
  Scratch scratch;
  fs::create_directory(scratch.Path("empty"));
  fs::create_directory(scratch.Path("m"));
  std::ofstream(scratch.Path("old.txt")) << "the user's";
  fs::create_symlink("old.txt", scratch.Path("link.gif"));
  fs::create_hard_link(scratch.Path("old.txt"), scratch.Path("hard.png"));
  TmpfsMount mount(scratch.Path("m"));
  struct Case {
    std::vector<std::string> paths;
    const char* refused;  // "" accepted
    bool needs_mount = false;
  };
  const Case cases[] = {
      {{"a.gif", "b.gif", "frames/", "frames/../c.png"}, ""},
      {{"a.gif", "./a.gif"}, "'a.gif' and './a.gif' are one file"},
      {{"a.png", "a.png"}, "'a.png' is asked for twice as an output"},
      {{"x/../a.png", "a.png"}, "'x/../a.png' and 'a.png' are one file"},
      {{"old.txt", "link.gif"}, "'old.txt' and 'link.gif' are one file"},
      {{"old.txt", "hard.png"}, "'old.txt' and 'hard.png' are one file"},
      {{"new.png/", "new.png"}, "'new.png/' and 'new.png' are one file"},
      // A file in the folder a recording fills, new, empty or mounted, whichever comes
      // first.
      {{"frames/", "frames/000001.png"}, "'frames/000001.png' is in 'frames/', which a recording fills"},
      {{"empty/000001.png", "empty/"}, "'empty/000001.png' is in 'empty/', which a recording fills"},
      {{"m/", "m/000001.png"}, "'m/000001.png' is in 'm/', which a recording fills", true},
      {{"a/", "a/b/"}, "'a/b/' is in 'a/', which a recording fills"},
  };
  const fs::path was = fs::current_path();
  fs::current_path(scratch.dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths[0] + " " + c.paths[1]);
    if (c.needs_mount && !mount.mounted()) {
      std::printf("skipped: cannot mount a tmpfs\n");
      continue;
    }
    const host::Status status = host::CheckOneFileEach(c.paths);
    if (*c.refused == '\0') {
      EXPECT_TRUE(status.ok()) << status.message();
    } else {
      EXPECT_EQ(status.kind(), host::Status::Kind::BadUsage);
      EXPECT_NE(status.message().find(c.refused), std::string::npos) << status.message();
    }
  }
  fs::current_path(was);
}

}  // namespace
