// Keeps Ctrl-Break from reaching DOS while the intro runs: BreakHandler on int 1Bh
// clears the BIOS's break flag and passes the press on to nobody.
#pragma once

#include "pc.h"

namespace console {

class BreakGuard {
 public:
  // Places BreakHandler in the program's code.
  explicit BreakGuard(platform::Pc& pc);

  void InstallBreakGuard();
  void RemoveBreakGuard();

  bool installed() const { return installed_; }
  platform::FarPtr saved_break_vector() const { return saved_break_vector_; }
  platform::FarPtr handler() const { return handler_; }

 private:
  platform::Pc& pc_;
  platform::FarPtr handler_;
  platform::FarPtr saved_break_vector_;
  bool installed_ = false;
};

}  // namespace console
