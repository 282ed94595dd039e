#include "break_guard.h"

#include "pc_services.h"

namespace console {

namespace {

// On int 1Bh: clears the BIOS's break flag (bit 7) and bits 0 and 4..6 with it, with
// interrupts off, and passes the press on to nobody.
void BreakHandler(platform::Pc& pc) {
  pc.DisableInterrupts();
  uint8_t* flag = pc.Memory(platform::kBiosBreakFlag);
  *flag &= 0x0E;
  pc.MemoryWritten(platform::kBiosBreakFlag, 1);
  pc.EnableInterrupts();
}

}  // namespace

BreakGuard::BreakGuard(platform::Pc& pc)
    : pc_(pc), handler_(pc.PlaceRoutine([&pc](platform::Registers&) { BreakHandler(pc); })) {}

void BreakGuard::InstallBreakGuard() {
  if (installed_) return;
  installed_ = true;
  saved_break_vector_ = platform::GetInterruptVector(pc_, platform::kCtrlBreakInterrupt);
  platform::SetInterruptVector(pc_, platform::kCtrlBreakInterrupt, handler_);
}

void BreakGuard::RemoveBreakGuard() {
  if (!installed_) return;
  installed_ = false;
  platform::SetInterruptVector(pc_, platform::kCtrlBreakInterrupt, saved_break_vector_);
}

}  // namespace console
