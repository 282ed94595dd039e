// Loads the intro on an emulated PC and runs it, as DOS would run it from its prompt.
#pragma once

#include "emulated_pc.h"

namespace host {

// Runs the whole intro on `pc` and returns its exit code.
int RunIntro(platform::EmulatedPc& pc);

}  // namespace host
