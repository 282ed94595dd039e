#include "break_guard.h"

namespace console {

using platform::Registers;

BreakGuard::BreakGuard(platform::Pc& pc)
    : pc_(pc), handler_(pc.PlaceRoutine([&pc](Registers&) {
        // BreakHandler: clears the BIOS's break flag (bit 7) and bits 0 and 4..6 with it,
        // with interrupts off, and passes the press on to nobody.
        pc.DisableInterrupts();
        uint8_t* flag = pc.Memory(platform::kBiosBreakFlag);
        *flag &= 0x0E;
        pc.MemoryWritten(platform::kBiosBreakFlag, 1);
        pc.EnableInterrupts();
      })) {}

void BreakGuard::InstallBreakGuard() {
  if (installed_) return;
  installed_ = true;
  Registers regs;
  regs.ax = 0x351B;
  pc_.Int(0x21, regs);
  saved_break_vector_ = platform::FarPtr{regs.es, regs.bx};
  regs = Registers{};
  regs.ax = 0x251B;
  regs.ds = handler_.segment;
  regs.dx = handler_.offset;
  pc_.Int(0x21, regs);
}

void BreakGuard::RemoveBreakGuard() {
  if (!installed_) return;
  installed_ = false;
  Registers regs;
  regs.ax = 0x251B;
  regs.ds = saved_break_vector_.segment;
  regs.dx = saved_break_vector_.offset;
  pc_.Int(0x21, regs);
}

}  // namespace console
