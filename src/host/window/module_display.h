// The window module's display as it passes to the program. The program links its C++
// runtime in statically (so that a run without a window loads no libstdc++) and the
// module has libstdc++'s own: an exception must not pass from one runtime to the other.
// The module hands its display over wrapped by CatchAborts, whose callbacks keep the
// RunAborted that ends the run instead of letting it out, and the program wraps it in
// ThrowAborts, which throws it again on the program's side. Memory may pass (a Status's
// message, a vector the raster fills): both runtimes allocate with malloc.
#pragma once

#include <memory>
#include <optional>

#include "display.h"
#include "run.h"

namespace host {

// A display whose callbacks never throw RunAborted.
class ModuleDisplay : public Display {
 public:
  // The exit code of the RunAborted the last callback caught, once.
  virtual std::optional<int> TakeAborted() = 0;
};

// The module's side.
std::unique_ptr<ModuleDisplay> CatchAborts(std::unique_ptr<Display> display);
// The program's side: a display that throws what `display` caught.
std::unique_ptr<Display> ThrowAborts(std::unique_ptr<ModuleDisplay> display);

}  // namespace host
