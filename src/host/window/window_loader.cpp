// The program's side of the window module: finds it where the program's own owner put
// it, checks that nobody else could have put it there and that it is a whole module,
// loads it when a window is wanted, and says plainly when it or SDL2 cannot be loaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "window_module.h"

// The program's own ELF header, as the linker places it: the class, byte order and
// machine a module must have.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace host {
namespace {

namespace fs = std::filesystem;

// Where the module is. An installed program (in a folder named as the installed one,
// bin) has it in its own folder of modules (INTRO_WINDOW_MODULE_FROM_PROGRAM,
// ../lib/<multiarch>/talmora-intro/window.so); anywhere else, as in the build tree, it is
// beside the program, and only there: a program built or copied into /tmp/x/ looks
// nowhere outside /tmp/x/. Empty when the program's own file cannot be found.
fs::path ModulePath(const fs::path& program) {
  const fs::path folder = program.parent_path();
  if (folder.empty()) return {};
  const fs::path installed = fs::path(INTRO_WINDOW_MODULE_FROM_PROGRAM);
  if (folder.filename() == INTRO_INSTALLED_PROGRAM_FOLDER) return (folder / installed).lexically_normal();
  return folder / installed.filename();
}

// Whether the group of `info` is its owner's own: the owner's primary group, with no
// other user in it (a user's private group, under a umask of 002), so that its write
// bit lets nobody else write.
bool OwnersOwnGroup(const struct stat& info) {
  const passwd* owner = ::getpwuid(info.st_uid);
  if (owner == nullptr || owner->pw_gid != info.st_gid) return false;
  const std::string name = owner->pw_name;
  const group* group = ::getgrgid(info.st_gid);
  if (group == nullptr) return false;
  for (char* const* member = group->gr_mem; *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  bool alone = true;
  ::setpwent();
  while (const passwd* user = ::getpwent()) {
    if (user->pw_gid == info.st_gid && user->pw_uid != info.st_uid) alone = false;
  }
  ::endpwent();
  return alone;
}

// Why another user than root or `owner` (the program's owner) could have put something
// at `path`, whose `info` this is, or "" when none could: it must be theirs, and
// writable by nobody else; a folder that others may write but where each may remove only
// their own (sticky, as /tmp) lets nobody replace what is in it.
std::string WhoElseWrites(const std::string& path, const struct stat& info, uid_t owner) {
  if (info.st_uid != 0 && info.st_uid != owner) {
    return Quoted(path) + " is owned by another user (uid " + std::to_string(info.st_uid) + ")";
  }
  const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
  if ((info.st_mode & S_IWOTH) != 0 && !sticky) return Quoted(path) + " can be written by any user";
  if ((info.st_mode & S_IWGRP) != 0 && !sticky && !OwnersOwnGroup(info)) {
    return Quoted(path) + " can be written by its group's other users";
  }
  return {};
}

// Why the module open as `fd` (of `size` bytes) is no whole module that this
// program can load, or "" when its ELF header and program headers hold together: a
// shared object of the program's own class, byte order and machine, each part the
// headers name within the file. The loader maps a segment whether or not the file
// holds it, and a page past the file's end, once touched, ends the process (SIGBUS).
std::string Damaged(int fd, off_t size) {
  ElfW(Ehdr) header;
  if (size < static_cast<off_t>(sizeof header) || ::pread(fd, &header, sizeof header, 0) != sizeof header) {
    return "it is too short to be a module (" + std::to_string(size) + " bytes)";
  }
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_type != ET_DYN) {
    return "it is not a shared object";
  }
  if (header.e_ident[EI_CLASS] != __ehdr_start.e_ident[EI_CLASS] ||
      header.e_ident[EI_DATA] != __ehdr_start.e_ident[EI_DATA] || header.e_machine != __ehdr_start.e_machine) {
    return "it is built for another machine";
  }
  const uint64_t file_size = static_cast<uint64_t>(size);
  const uint64_t count = header.e_phnum;
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || count == 0 || count >= PN_XNUM || header.e_phoff > file_size ||
      count * sizeof(ElfW(Phdr)) > file_size - header.e_phoff) {
    return "its program headers do not fit in its " + std::to_string(size) + " bytes";
  }
  std::vector<ElfW(Phdr)> parts(count);
  const size_t bytes = count * sizeof(ElfW(Phdr));
  if (::pread(fd, parts.data(), bytes, static_cast<off_t>(header.e_phoff)) != static_cast<ssize_t>(bytes)) {
    return "its program headers cannot be read";
  }
  bool loads = false, dynamic = false;
  for (const ElfW(Phdr)& part : parts) {
    if (part.p_offset > file_size || part.p_filesz > file_size - part.p_offset) {
      return "it is cut short: a part of it ends past its " + std::to_string(size) + " bytes";
    }
    if (part.p_type == PT_LOAD && part.p_filesz > part.p_memsz) return "a segment is larger in the file than in memory";
    loads |= part.p_type == PT_LOAD;
    dynamic |= part.p_type == PT_DYNAMIC;
  }
  if (!loads || !dynamic) return "it has no segments to load or no dynamic section";
  return {};
}

// Why another user could have changed what `path` names, or "" when none could: a
// folder on the way that WhoElseWrites. A symbolic link is as safe as the folder it is
// in, which is checked; where it leads is checked on the real path.
std::string UnsafeFolder(const std::string& path, uid_t owner) {
  for (size_t end = 0; end != path.npos; end = path.find('/', end + 1)) {
    const std::string folder = end == 0 ? "/" : path.substr(0, end);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return Quoted(folder) + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) continue;
    if (!S_ISDIR(info.st_mode)) return Quoted(folder) + " is not a folder";
    if (std::string who = WhoElseWrites(folder, info, owner); !who.empty()) return who;
  }
  return {};
}

// Whether the module at `path` (the program's `owner`) may be loaded: a failure that
// names what is wrong, else Ok with `real` the path to load it from. `installed` is
// false when there is no module at all.
Status Check(const fs::path& path, uid_t owner, std::string& real, bool& installed) {
  const std::string name = Quoted(path.string());
  char* resolved = ::realpath(path.c_str(), nullptr);
  installed = resolved != nullptr || (errno != ENOENT && errno != ENOTDIR);
  if (!installed) {
    return Status::NoDisplay("cannot open a window: the window display is not installed (no " + name +
                             "; Debian's " INTRO_PROGRAM "-window)");
  }
  if (resolved == nullptr) return Status::CannotRead("open a window: the window display", path.string(), errno);
  real = resolved;
  std::free(resolved);
  // Loaded only from where root or the program's owner alone could have put it, as ssh
  // takes a key; and only when the loader can map it whole.
  const std::string refused = "cannot open a window: the window display " + name + " is refused: ";
  for (const std::string& way : {path.string(), real}) {
    if (std::string unsafe = UnsafeFolder(way, owner); !unsafe.empty()) return Status::NoDisplay(refused + unsafe);
  }
  const int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::CannotRead("open a window: the window display", path.string(), errno);
  struct stat info {};
  std::string unsafe, damage;
  if (::fstat(fd, &info) != 0) unsafe = std::strerror(errno);
  else if (!S_ISREG(info.st_mode)) unsafe = "it is not a file";
  else if (unsafe = WhoElseWrites(real, info, owner); unsafe.empty()) damage = Damaged(fd, info.st_size);
  ::close(fd);
  if (!unsafe.empty()) return Status::NoDisplay(refused + unsafe);
  if (!damage.empty()) {
    return Status::NoDisplay("cannot open a window: the window display " + name + " is damaged: " + damage +
                             " (reinstall Debian's " INTRO_PROGRAM "-window)");
  }
  return Status::Ok();
}

// dlerror's text, without the module's path it starts with (the message names it).
std::string LoaderReason(const char* why, const std::string& real) {
  std::string_view reason = why != nullptr ? why : "unknown error";
  if (reason.starts_with(real + ": ")) reason.remove_prefix(real.size() + 2);
  return QuotedUnlessPrintable(reason);
}

// The module, loaded once and kept for the life of the process (the display's code is
// in it), into `module`; `installed` false when there is none.
Status Load(const WindowModule*& module, bool& installed) {
  static const WindowModule* loaded = nullptr;
  installed = true;
  if (loaded != nullptr) {
    module = loaded;
    return Status::Ok();
  }
  // The program's own file as the kernel found it: never the current folder nor
  // anything the environment names.
  const char* const kProgram = "/proc/self/exe";
  std::error_code error;
  const fs::path program = fs::read_symlink(kProgram, error);
  struct stat program_info {};
  const fs::path path = ModulePath(program);
  if (path.empty() || ::stat(kProgram, &program_info) != 0) {
    installed = false;
    return Status::NoDisplay("cannot open a window: the window display is not installed (the program's own "
                             "folder cannot be found; Debian's " INTRO_PROGRAM "-window)");
  }
  std::string real;
  if (Status status = Check(path, program_info.st_uid, real, installed); !status.ok()) return status;
  void* handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return Status::NoDisplay("cannot open a window: the window display " + Quoted(path.string()) +
                             " cannot be loaded (it needs SDL2, Debian's libsdl2-2.0-0): " +
                             LoaderReason(::dlerror(), real));
  }
  using Entry = const WindowModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, INTRO_WINDOW_MODULE_ENTRY));
  const WindowModule* found = entry != nullptr ? entry() : nullptr;
  if (found == nullptr || std::strcmp(found->version, INTRO_VERSION) != 0) {
    ::dlclose(handle);
    return Status::NoDisplay("cannot open a window: " + Quoted(path.string()) +
                             " is not the window display of " INTRO_PROGRAM " " INTRO_VERSION);
  }
  module = loaded = found;
  return Status::Ok();
}

}  // namespace

bool WindowModuleAvailable(std::string& refused) {
  refused.clear();
  // Without a desktop the default display goes on to the terminal without loading SDL2.
  if (!DesktopNamed()) return false;
  const WindowModule* module = nullptr;
  bool installed = false;
  if (Status status = Load(module, installed); !status.ok()) {
    if (installed) refused = status.message();
    return false;
  }
  return module->available();
}

Status OpenWindowModule(const WindowSettings& settings, std::unique_ptr<Display>& display) {
  const WindowModule* module = nullptr;
  bool installed = false;
  if (Status status = Load(module, installed); !status.ok()) return status;
  std::unique_ptr<ModuleDisplay> window;
  Status status = module->open(settings, window);
  display = window ? ThrowAborts(std::move(window)) : nullptr;
  return status;
}

}  // namespace host
