/*
 * Builds an emulated PC, lets observers attach to it, and runs the intro on it to get an exit
 * code.
 */
#include "run.h"

#include "emulated_pc.h"
#include "intro_sequence.h"

namespace host {

IntroMachine::IntroMachine(const platform::PcSetup& setup)
    : pc_(std::make_unique<platform::EmulatedPc>(setup)) {}

// Defined here, where EmulatedPc is a complete type, because unique_ptr cannot delete one that is
// only forward declared.
IntroMachine::~IntroMachine() = default;

void IntroMachine::Watch(platform::PcObserver& observer) { pc_->AddObserver(&observer); }

platform::Keyboard& IntroMachine::keyboard() { return *pc_; }

int IntroMachine::Run() { return RunIntro(*pc_); }

int RunIntro(platform::EmulatedPc& pc) {
  return pc.Run([](platform::Pc& machine) {
    auto program = std::make_unique<intro::IntroSequence>(machine);
    program->Run();
  });
}

}  // namespace host
