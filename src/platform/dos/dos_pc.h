// The PC the intro runs on when it is a DOS program: its interrupts raised with the real
// `int nn`, its ports with IN and OUT, its memory as flat pointers (offsets from the
// program's segment, whose limits startup.asm has made 4 GiB), its routines entered
// through small pieces of machine code that switch to a stack of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagnostic_line.h"
#include "pc.h"

namespace platform {

// Told what the program does that the DOS program's own options follow: each frame it
// presents, and its end.
class DosWatch {
 public:
  // Frame `frame` (from 1) presented: `note` the diagnostic line written for it, empty when
  // none; `pixels` its 64000 bytes in graphics memory.
  virtual void OnFrame(uint32_t frame, std::string_view note, const uint8_t* pixels) = 0;
  // The program ends with `exit_code`, its screen still as it left it; returns the code
  // to end with.
  virtual uint8_t OnEnd(uint8_t exit_code) = 0;

 protected:
  ~DosWatch() = default;
};

// The frame of an interrupt routine's entry on the interrupted stack, as startup.asm
// pushes it: PUSHAD's registers, then GS, FS, ES, DS, the routine's number, and what the
// interrupt pushed.
struct InterruptFrame {
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint16_t gs, fs, es, ds;
  uint16_t routine;
  uint16_t ip, cs, flags;
};

class DosPc final : public Pc {
 public:
  static constexpr size_t kRoutines = 4;  // entries in startup.asm

  // The program whose PSP is at paragraph `psp`, its memory as `memory` gives it.
  DosPc(uint16_t psp, const ProgramMemory& memory);

  // The program's PC once it is made, else null: for what machine code and the compiler's
  // runtime call.
  static DosPc* Running();

  void Watch(DosWatch* watch) { watch_ = watch; }

  // Ends the program with `exit_code`: tells the watch, puts back the video mode and the
  // DAC as the program found them and every vector it set, and ends through DOS.
  [[noreturn]] void End(uint8_t exit_code);

  // The routine PlaceRoutine gave number `index`, on the registers of `frame`.
  void RunRoutine(InterruptFrame& frame);

  // The far address of the program's own byte at `flat`.
  FarPtr Far(const void* flat) const;

  // Pc.
  void Int(uint8_t number, Registers& regs) override;
  void Out(uint16_t port, uint8_t value) override;
  void Out(std::span<const PortWrite> writes) override;
  void OutString(uint16_t port, std::span<const uint8_t> bytes) override;
  uint8_t In(uint16_t port) override;
  uint8_t* Memory(FarPtr address) override;
  void MemoryWritten(FarPtr address, uint32_t length) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  FarPtr PlaceRoutine(InterruptRoutine routine) override;
  ProgramMemory Program() const override { return memory_; }

 private:
  // A vector as it was before the program first set it.
  struct SavedVector {
    uint8_t number = 0;
    FarPtr vector;
  };

  void KeepVector(uint8_t number);

  uint16_t psp_;
  uint32_t base_;  // the PSP's linear address: flat pointer = linear address - base_
  ProgramMemory memory_;
  DosWatch* watch_ = nullptr;
  bool graphics_ = false;  // the BIOS mode is 13h
  uint8_t found_mode_ = 0;
  std::array<uint8_t, 768> found_dac_{};
  std::array<SavedVector, 16> saved_vectors_{};
  size_t saved_count_ = 0;
  std::array<InterruptRoutine, kRoutines> routines_;
  size_t routine_count_ = 0;
  DiagnosticLine frame_note_;
  uint32_t frames_ = 0;
#ifdef INTRO_DOS_TEST_KEYS
  uint32_t console_writes_ = 0;
#endif
};

}  // namespace platform
