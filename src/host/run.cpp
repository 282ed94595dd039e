#include "run.h"

#include <memory>

#include "intro_sequence.h"

namespace host {

int RunIntro(platform::EmulatedPc& pc) {
  return pc.Run([](platform::Pc& machine) {
    auto program = std::make_unique<intro::IntroSequence>(machine);
    program->Run();
  });
}

}  // namespace host
