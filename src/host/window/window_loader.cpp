// The program's side of the window module: finds it beside the program, loads it when a
// window is wanted, and says plainly when it or SDL2 cannot be loaded.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "window_module.h"

namespace host {
namespace {

// The folder of the program's own file, as the kernel found it: never the current folder
// nor anything the environment names.
std::filesystem::path ProgramFolder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

// Where the module may be: where it is installed relative to the program, then beside
// the program as in the build tree.
std::vector<std::filesystem::path> Candidates() {
  const std::filesystem::path folder = ProgramFolder();
  if (folder.empty()) return {};
  const std::filesystem::path installed = (folder / INTRO_WINDOW_MODULE_FROM_PROGRAM).lexically_normal();
  return {installed, folder / installed.filename()};
}

// The module, loaded once and kept for the life of the process (the display's code is
// in it), into `module`.
Status Load(const WindowModule*& module) {
  static const WindowModule* loaded = nullptr;
  if (loaded != nullptr) {
    module = loaded;
    return Status::Ok();
  }
  const std::vector<std::filesystem::path> candidates = Candidates();
  std::string looked;
  for (const std::filesystem::path& path : candidates) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      looked += (looked.empty() ? "" : " nor ") + Quoted(path.string());
      continue;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return Status::NoDisplay("cannot open a window: the window display " + Quoted(path.string()) +
                               " cannot be loaded (it needs SDL2, Debian's libsdl2-2.0-0): " +
                               (why != nullptr ? why : "unknown error"));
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
  return Status::NoDisplay("cannot open a window: the window display is not installed (no " +
                           (looked.empty() ? std::string("program folder") : looked) + "; Debian's " INTRO_PROGRAM
                           "-window)");
}

}  // namespace

bool WindowModuleAvailable() {
  // Without a desktop the default display goes on to the terminal without loading SDL2.
  if (!DesktopNamed()) return false;
  const WindowModule* module = nullptr;
  return Load(module).ok() && module->available();
}

Status OpenWindowModule(const DisplaySettings& settings, std::unique_ptr<Display>& display) {
  const WindowModule* module = nullptr;
  if (Status status = Load(module); !status.ok()) return status;
  std::unique_ptr<ModuleDisplay> window;
  Status status = module->open(settings, window);
  display = window ? ThrowAborts(std::move(window)) : nullptr;
  return status;
}

}  // namespace host
