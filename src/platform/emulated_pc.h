// A small PC of our own: 1 MiB of real-mode memory, a VGA with its DAC, the handful of
// BIOS and DOS services a text-and-mode-13h program needs, a keyboard the host feeds and a
// virtual clock. Hosts watch it through PcObserver and never reach into the program.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host_output.h"
#include "interface/diagnostic_line.h"
#include "interface/pc.h"
#include "pc_watch.h"
#include "start_screen.h"

namespace platform {

// Thrown by int 21h function 4Ch to leave the program; caught by Run.
struct ProgramEnded {
  int exit_code;
};

class EmulatedPc final : public Pc, public Keyboard {
 public:
  explicit EmulatedPc(const PcSetup& setup);
  ~EmulatedPc() override;

  // Runs `program` to its end and returns its exit code.
  int Run(const std::function<void(Pc&)>& program);
  void AddObserver(PcObserver* observer) { observers_.push_back(observer); }

  // Keyboard.
  void PressCtrlBreak() override { ctrl_break_pressed_.store(true); }
  void PressCtrlC() override { ctrl_c_pressed_.store(true); }

  // Pc.
  void Int(uint8_t number, Registers& regs) override;
  void Out(uint16_t port, uint8_t value) override;
  void Out(std::span<const PortWrite> writes) override;
  void OutString(uint16_t port, std::span<const uint8_t> bytes) override;
  uint8_t In(uint16_t port) override;
  uint8_t* Memory(FarPtr address) override;
  void MemoryWritten(FarPtr address, uint32_t length) override;
  void DisableInterrupts() override { interrupts_enabled_ = false; }
  void EnableInterrupts() override;
  FarPtr PlaceRoutine(InterruptRoutine routine) override;
  ProgramMemory Program() const override;

  // Inspection, for hosts and tests.
  uint64_t NowUs() const;
  VideoMode mode() const { return mode_; }
  const DacImage& dac() const { return dac_; }
  Cursor cursor() const;
  const uint8_t* graphics() const { return &memory_[kGraphicsMemory.Linear()]; }
  const uint8_t* text() const { return &memory_[kTextMemory.Linear()]; }
  FarPtr Vector(uint8_t number) const;
  uint32_t frames_presented() const { return frames_; }
  Picture Snapshot() const;

  static constexpr FarPtr kDosBreakHandler{0x0070, 0x0100};
  static constexpr FarPtr kDosCtrlCHandler{0x0070, 0x0110};
  static constexpr FarPtr kBiosServices{0xF000, 0xF000};  // services 00h..FFh at +number

 private:
  void Bios10(Registers& regs);
  void Bios15(Registers& regs);
  void Dos21(Registers& regs);
  void DosWrite(Registers& regs);
  void EchoCtrlC();
  // Writes `count` bytes to handle 1's host end, as far as it takes them; the bytes it
  // took, and `error` the negated errno that stopped it (or 0).
  size_t SendToHost(const uint8_t* data, size_t count, long& error);
  void Dispatch(uint8_t number, Registers& regs);
  void SetMode(uint8_t mode);
  void Teletype(uint8_t byte);
  void ScrollUp(uint8_t fill);
  // Runs the BIOS's keyboard handler for a Ctrl-Break pressed since the last call, when
  // interrupts are on.
  void DeliverKeys();
  // Bytes written to kDiagnosticPort. Out of line, so that Out's DAC writes stay a few
  // instructions.
  [[gnu::noinline]] void Diagnostic(std::span<const uint8_t> bytes);
  void Advance(uint64_t us);
  void Present();
  void Emit(bool presented);
  void Terminate(int exit_code);
  void SetCursorBda(uint8_t row, uint8_t column);
  void WriteVectorTable(uint8_t number, FarPtr vector);

  // The 1 MiB, zeroed by calloc: the kernel's zero pages stand for what the run never
  // touches, so a run faults in only the few pages it uses. memory_ is its start rounded
  // up to a 64-byte cache line, so that the frames' rows (graphics memory, the program's
  // paragraph-aligned blocks) start where the processor's wide stores need no split.
  struct Free {
    void operator()(uint8_t* memory) const;
  };
  std::unique_ptr<uint8_t[], Free> allocation_;
  uint8_t* memory_;
  // The DAC's write side: the entry being written and the components of it written so
  // far, held in the latch (red in its low byte) until the third completes the entry.
  struct DacWriter {
    uint8_t index = 0, component = 0;
    uint32_t latch = 0;

    void SetIndex(uint8_t entry) {
      index = entry;
      component = 0;
      latch = 0;
    }
    // Takes one component (its six bits); true when it completed the entry in `dac`.
    bool Write(uint8_t value, DacImage& dac) {
      latch |= uint32_t{value & 0x3Fu} << (8 * component);
      if (++component < 3) return false;
      for (uint32_t c = 0; c < 3; ++c) dac[index * 3u + c] = static_cast<uint8_t>(latch >> (8 * c));
      SetIndex(static_cast<uint8_t>(index + 1));
      return true;
    }
  };

  DacImage dac_{};
  uint8_t dac_read_index_ = 0, dac_read_component_ = 0;
  DacWriter dac_writer_;
  AttributePalette attribute_palette_{};
  bool blink_ = true;  // the attribute controller's blink bit
  VideoMode mode_ = VideoMode::Text80x25;
  uint8_t cursor_start_ = 13, cursor_end_ = 14;

  bool interrupts_enabled_ = true;
  bool in_keyboard_ = false;
  std::atomic<bool> ctrl_break_pressed_{false};
  std::atomic<bool> ctrl_c_pressed_{false};
  bool ctrl_c_pending_ = false;  // a break DOS recorded, acted on like Ctrl-C

  uint64_t waited_us_ = 0;
  uint64_t refreshes_ = 0;
  uint32_t frames_ = 0;
  bool screen_dirty_ = false;

  DiagnosticLine frame_note_;
  std::string console_bytes_;  // scratch for the host console's translation

  StdoutKind stdout_kind_;
  HostOutput* stdout_sink_;
  ConsoleTranslation* console_translation_;

  std::array<uint8_t, 1024> vectors_at_start_{};
  std::unordered_map<uint32_t, InterruptRoutine> routines_;
  uint16_t next_routine_offset_ = 0x0100;
  std::vector<PcObserver*> observers_;
};

}  // namespace platform
