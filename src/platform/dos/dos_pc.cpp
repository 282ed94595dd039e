#include "dos_pc.h"

#include <cstddef>
#include <utility>

#include "pc_services.h"

// startup.asm.
extern "C" {
void dos_int(uint32_t number, platform::Registers* regs);
[[noreturn]] void dos_exit(uint32_t exit_code);
extern volatile uint8_t dos_ending;  // set: a Ctrl-C no longer ends the program
extern const uint16_t dos_routine_thunks[platform::DosPc::kRoutines];
}

namespace platform {

// dos_int reads and writes Registers by these offsets.
static_assert(offsetof(Registers, ax) == 0 && offsetof(Registers, bx) == 2 && offsetof(Registers, cx) == 4 &&
              offsetof(Registers, dx) == 6 && offsetof(Registers, ds) == 8 && offsetof(Registers, es) == 10 &&
              offsetof(Registers, carry) == 12 && sizeof(bool) == 1);
static_assert(offsetof(InterruptFrame, gs) == 32 && offsetof(InterruptFrame, routine) == 40 &&
              offsetof(InterruptFrame, flags) == 46);

namespace {

DosPc* g_pc = nullptr;  // for the entries from machine code

constexpr uint16_t kLow = 0xFFFF;
constexpr uint16_t kCarry = 0x0001;

void Raw(uint8_t number, Registers& regs) { dos_int(number, &regs); }

// int 10h function 0Fh: the BIOS video mode.
uint8_t VideoModeNow() {
  Registers regs;
  regs.ax = 0x0F00;
  Raw(kVideoInterrupt, regs);
  return regs.al() & 0x7F;
}

}  // namespace

DosPc::DosPc(uint16_t psp, const ProgramMemory& memory)
    : psp_(psp), base_(uint32_t{psp} << 4), memory_(memory) {
  g_pc = this;
  found_mode_ = VideoModeNow();
  graphics_ = found_mode_ == static_cast<uint8_t>(VideoMode::Graphics320x200);
  Out(kDacReadIndex, 0);
  for (uint8_t& component : found_dac_) component = In(kDacData);
}

DosPc* DosPc::Running() { return g_pc; }

FarPtr DosPc::Far(const void* flat) const {
  return FarPtr::FromLinear(base_ + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(flat)));
}

void DosPc::KeepVector(uint8_t number) {
  for (size_t i = 0; i < saved_count_; ++i) {
    if (saved_vectors_[i].number == number) return;
  }
  if (saved_count_ == saved_vectors_.size()) return;  // never: the intro sets one
  Registers regs;
  regs.ax = Registers::Pair(0x35, number);
  Raw(kDosInterrupt, regs);
  saved_vectors_[saved_count_++] = SavedVector{number, FarPtr{regs.es, regs.bx}};
}

void DosPc::End(uint8_t exit_code) {
  dos_ending = 1;
  if (watch_ != nullptr) exit_code = watch_->OnEnd(exit_code);
  // The show leaves text mode 3 with the BIOS's palette, whatever it found.
  if (VideoModeNow() != found_mode_) {
    Registers regs;
    regs.ax = found_mode_;
    Raw(kVideoInterrupt, regs);
  }
  Out(kDacWriteIndex, 0);
  for (const uint8_t component : found_dac_) Out(kDacData, component);
  while (saved_count_ > 0) {
    const SavedVector& saved = saved_vectors_[--saved_count_];
    Registers regs;
    regs.ax = Registers::Pair(0x25, saved.number);
    regs.ds = saved.vector.segment;
    regs.dx = saved.vector.offset;
    Raw(kDosInterrupt, regs);
  }
  dos_exit(exit_code);
}

void DosPc::Int(uint8_t number, Registers& regs) {
  if (number == kDosInterrupt) {
    switch (regs.ah()) {
      case 0x4C: End(regs.al());
      case 0x25: KeepVector(regs.al()); break;
#ifdef INTRO_DOS_TEST_KEYS
      case 0x40: {
        // A test build: DOS noticing a Ctrl-C typed before this write to the console (the
        // INTRO_DOS_TEST_KEYS-th), as it shows it ("^C" and a new line) and then raises
        // int 23h.
        Registers query;
        query.ax = 0x4400;
        query.bx = regs.bx;
        Raw(kDosInterrupt, query);
        if (regs.bx == kStandardOutput && !query.carry && (query.dx & 0x80) != 0 &&
            ++console_writes_ == INTRO_DOS_TEST_KEYS) {
          static const char kEcho[] = "^C\r\n";
          Registers echo;
          echo.ax = 0x4000;
          echo.bx = kStandardOutput;
          echo.cx = 4;
          const FarPtr text = Far(kEcho);
          echo.ds = text.segment;
          echo.dx = text.offset;
          Raw(kDosInterrupt, echo);
          Registers ctrl_c;
          Raw(0x23, ctrl_c);
        }
        break;
      }
#endif
      default: break;
    }
  } else if (number == kVideoInterrupt && regs.ah() == 0x00) {
    graphics_ = (regs.al() & 0x7F) == static_cast<uint8_t>(VideoMode::Graphics320x200);
  }
  Raw(number, regs);
}

void DosPc::Out(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

void DosPc::Out(std::span<const PortWrite> writes) {
  for (const PortWrite& write : writes) asm volatile("outb %0, %1" : : "a"(write.value), "d"(write.port));
}

void DosPc::OutString(uint16_t port, std::span<const uint8_t> bytes) {
  if (port == kDiagnosticPort) frame_note_.Take(bytes);
  const uint8_t* from = bytes.data();
  size_t count = bytes.size();
  asm volatile("rep outsb (%%esi), %%dx" : "+S"(from), "+c"(count) : "d"(port) : "memory");
}

uint8_t DosPc::In(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

uint8_t* DosPc::Memory(FarPtr address) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address.Linear() - base_));
}

// A store to graphics memory in mode 13h presents a frame, as on the emulated PC.
void DosPc::MemoryWritten(FarPtr address, uint32_t length) {
  if (!graphics_ || !Overlaps(address.Linear(), length, kGraphicsMemory.Linear(), kGraphicsBytes)) return;
  ++frames_;
#ifdef INTRO_DOS_TEST_KEYS
  // A test build: Ctrl-Break during the first frame, as the BIOS's keyboard handler takes
  // it: the break flag set, then int 1Bh.
  if (frames_ == 1) {
    *Memory(kBiosBreakFlag) |= 0x80;
    Registers regs;
    Raw(kCtrlBreakInterrupt, regs);
  }
#endif
  if (watch_ != nullptr) {
    watch_->OnFrame(frames_, frame_note_.view(), Memory(kGraphicsMemory));
  }
  frame_note_.Clear();
}

void DosPc::DisableInterrupts() { asm volatile("cli" : : : "memory"); }

void DosPc::EnableInterrupts() { asm volatile("sti" : : : "memory"); }

FarPtr DosPc::PlaceRoutine(InterruptRoutine routine) {
  if (routine_count_ == kRoutines) return FarPtr{};  // never: the intro places one
  routines_[routine_count_] = std::move(routine);
  return FarPtr{psp_, dos_routine_thunks[routine_count_++]};
}

void DosPc::RunRoutine(InterruptFrame& frame) {
  Registers regs;
  regs.ax = static_cast<uint16_t>(frame.eax & kLow);
  regs.bx = static_cast<uint16_t>(frame.ebx & kLow);
  regs.cx = static_cast<uint16_t>(frame.ecx & kLow);
  regs.dx = static_cast<uint16_t>(frame.edx & kLow);
  regs.ds = frame.ds;
  regs.es = frame.es;
  regs.carry = (frame.flags & kCarry) != 0;
  if (frame.routine < routine_count_) routines_[frame.routine](regs);
  frame.eax = (frame.eax & ~uint32_t{kLow}) | regs.ax;
  frame.ebx = (frame.ebx & ~uint32_t{kLow}) | regs.bx;
  frame.ecx = (frame.ecx & ~uint32_t{kLow}) | regs.cx;
  frame.edx = (frame.edx & ~uint32_t{kLow}) | regs.dx;
  frame.ds = regs.ds;
  frame.es = regs.es;
  frame.flags = static_cast<uint16_t>(regs.carry ? frame.flags | kCarry : frame.flags & ~kCarry);
}

}  // namespace platform

extern "C" void dos_run_routine(platform::InterruptFrame* frame) {
  if (platform::g_pc != nullptr) platform::g_pc->RunRoutine(*frame);
}

// int 23h: the program's handler for a Ctrl-C that DOS acts on ends it with exit code 255.
extern "C" [[noreturn]] void dos_ctrl_c() {
  if (platform::g_pc != nullptr) platform::g_pc->End(255);
  dos_exit(255);
}
