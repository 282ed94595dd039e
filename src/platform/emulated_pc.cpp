#include "emulated_pc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vga_palettes.h"

namespace platform {
namespace {

// Real-mode memory: 1 MiB, plus the 64 KiB above it that FFFF:xxxx reaches.
constexpr uint32_t kMemoryBytes = 0x110000;
constexpr uintptr_t kCacheLine = 64;

// BIOS data area.
constexpr uint32_t kBdaVideoMode = 0x449;
constexpr uint32_t kBdaColumns = 0x44A;
constexpr uint32_t kBdaCursorPage0 = 0x450;  // column, row
constexpr uint32_t kBdaCursorShape = 0x460;  // end line, start line
constexpr uint32_t kBdaRowsMinusOne = 0x484;

// Where the program lives: its routines in one code segment, then its data, then its heap.
// The heap starts 96 bytes past a 64 KiB line, so that a 64000-byte block taken after a
// 4000-byte one starts on a page: its rows then lie on the same cache-line grid as
// graphics memory's, and a copy between the two moves whole lines.
constexpr uint16_t kProgramCodeSegment = 0x0800;
constexpr ProgramMemory kProgramMemory{FarPtr{0x0900, 0x0000}, 0x7000, FarPtr{0x1006, 0x0000}, 0x80000};

constexpr uint32_t kTextMemoryBytes = 0x8000;      // 32 KiB at B800:0000
constexpr uint32_t kGraphicsMemoryBytes = 0x10000;  // 64 KiB at A000:0000

// DOS error codes.
constexpr uint16_t kInvalidFunction = 0x01;
constexpr uint16_t kInvalidHandle = 0x06;
constexpr uint16_t kWriteFault = 0x1D;

}  // namespace

void EmulatedPc::Free::operator()(uint8_t* memory) const { std::free(memory); }

EmulatedPc::EmulatedPc(const PcSetup& setup)
    : allocation_(static_cast<uint8_t*>(std::calloc(kMemoryBytes + kCacheLine - 1, 1))),
      memory_(allocation_.get() + (-reinterpret_cast<uintptr_t>(allocation_.get()) & (kCacheLine - 1))),
      stdout_kind_(setup.stdout_sink ? setup.stdout_kind : StdoutKind::Closed),
      stdout_sink_(setup.stdout_sink),
      console_translation_(setup.console_translation) {
  if (!allocation_) throw std::bad_alloc();
  // The machine as DOS leaves it at its prompt: text mode 3, the start screen on it.
  SetMode(0x03);
  std::memcpy(&memory_[kTextMemory.Linear()], setup.text_screen.data(), kTextBytes);
  SetCursorBda(setup.cursor_row, setup.cursor_column);
  blink_ = setup.blink;
  for (int n = 0; n < 256; ++n) {
    WriteVectorTable(static_cast<uint8_t>(n),
                     FarPtr{kBiosServices.segment, static_cast<uint16_t>(kBiosServices.offset + n)});
  }
  WriteVectorTable(0x1B, kDosBreakHandler);
  WriteVectorTable(0x23, kDosCtrlCHandler);
  console_bytes_.reserve(1024);
  screen_dirty_ = false;
}

EmulatedPc::~EmulatedPc() = default;

int EmulatedPc::Run(const std::function<void(Pc&)>& program) {
  std::memcpy(vectors_at_start_.data(), memory_, vectors_at_start_.size());
  Emit(false);
  int exit_code = 0;
  try {
    program(*this);
    Terminate(0);  // a program that simply returns ends as with exit code 0
  } catch (const ProgramEnded& ended) {
    exit_code = ended.exit_code;
  }
  if (screen_dirty_) Emit(false);
  for (PcObserver* observer : observers_) observer->OnExit(exit_code, NowUs());
  return exit_code;
}

uint64_t EmulatedPc::NowUs() const {
  return waited_us_ + refreshes_ * 1000000 / kRefreshHz;
}

Cursor EmulatedPc::cursor() const {
  Cursor c;
  c.column = memory_[kBdaCursorPage0];
  c.row = memory_[kBdaCursorPage0 + 1];
  c.start_line = cursor_start_ & 0x1F;
  c.end_line = cursor_end_ & 0x1F;
  c.disabled = (cursor_start_ & 0x20) != 0;
  return c;
}

FarPtr EmulatedPc::Vector(uint8_t number) const {
  const uint8_t* v = &memory_[number * 4u];
  return FarPtr{static_cast<uint16_t>(v[2] | (v[3] << 8)), static_cast<uint16_t>(v[0] | (v[1] << 8))};
}

void EmulatedPc::WriteVectorTable(uint8_t number, FarPtr vector) {
  uint8_t* v = &memory_[number * 4u];
  v[0] = static_cast<uint8_t>(vector.offset);
  v[1] = static_cast<uint8_t>(vector.offset >> 8);
  v[2] = static_cast<uint8_t>(vector.segment);
  v[3] = static_cast<uint8_t>(vector.segment >> 8);
}

Picture EmulatedPc::Snapshot() const {
  Picture p;
  p.mode = mode_;
  p.time_us = NowUs();
  p.frame = frames_;
  p.graphics = graphics();
  p.text = text();
  p.dac = &dac_;
  p.attribute_palette = &attribute_palette_;
  p.blink = blink_;
  p.cursor = cursor();
  return p;
}

void EmulatedPc::Emit(bool presented) {
  Picture p = Snapshot();
  p.presented = presented;
  if (presented) p.note = frame_note_.view();
  screen_dirty_ = false;
  for (PcObserver* observer : observers_) observer->OnPicture(p);
}

// ---- The CPU's view -------------------------------------------------------------------

void EmulatedPc::Int(uint8_t number, Registers& regs) {
  DeliverKeys();
  Dispatch(number, regs);
}

void EmulatedPc::Dispatch(uint8_t number, Registers& regs) {
  const FarPtr vector = Vector(number);
  if (vector.segment == kBiosServices.segment &&
      vector.offset == static_cast<uint16_t>(kBiosServices.offset + number)) {
    switch (number) {
      case 0x10: Bios10(regs); break;
      case 0x15: Bios15(regs); break;
      case 0x21: Dos21(regs); break;
      default: break;  // an iret
    }
    return;
  }
  if (vector == kDosBreakHandler) {
    ctrl_c_pending_ = true;  // acted on like a Ctrl-C at DOS's next check
    return;
  }
  if (vector == kDosCtrlCHandler) {
    Terminate(255);
  }
  const auto routine = routines_.find(vector.Packed());
  if (routine != routines_.end()) {
    Registers copy = regs;
    routine->second(copy);
    regs = copy;
  }
}

// Port I/O delivers no keys: nothing a program can notice changes at a port, and a key
// waits at most until the program's next interrupt call, memory write, sti or wait.
void EmulatedPc::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacData:
      if (dac_writer_.Write(value, dac_)) screen_dirty_ = true;
      break;
    case kDacWriteIndex: dac_writer_.SetIndex(value); break;
    case kDacReadIndex:
      dac_read_index_ = value;
      dac_read_component_ = 0;
      break;
    case kDiagnosticPort: Diagnostic({&value, 1}); break;
    default: break;
  }
}

// The DAC's writes, which make up the runs a program gives, on a copy of its write side
// that the compiler can keep in registers; any other port as Out takes it.
void EmulatedPc::Out(std::span<const PortWrite> writes) {
  DacWriter writer = dac_writer_;
  bool completed = false;
  size_t i = 0;
  // Whole entries (an index, then its three components) as a palette is loaded: each
  // entry written as the four writes leave it, the write side set once after the last.
  for (; i + 4 <= writes.size(); i += 4) {
    const PortWrite* entry = &writes[i];
    if (entry[0].port != kDacWriteIndex || entry[1].port != kDacData || entry[2].port != kDacData ||
        entry[3].port != kDacData) {
      break;
    }
    uint8_t* rgb = &dac_[entry[0].value * 3u];
    rgb[0] = entry[1].value & 0x3F;
    rgb[1] = entry[2].value & 0x3F;
    rgb[2] = entry[3].value & 0x3F;
  }
  if (i > 0) {
    writer.SetIndex(static_cast<uint8_t>(writes[i - 4].value + 1));
    completed = true;
  }
  // The rest one write at a time.
  for (; i < writes.size(); ++i) {
    const PortWrite& write = writes[i];
    if (write.port == kDacData) {
      completed |= writer.Write(write.value, dac_);
    } else if (write.port == kDacWriteIndex) {
      writer.SetIndex(write.value);
    } else {
      dac_writer_ = writer;
      Out(write.port, write.value);
      writer = dac_writer_;
    }
  }
  dac_writer_ = writer;
  if (completed) screen_dirty_ = true;
}

void EmulatedPc::OutString(uint16_t port, std::span<const uint8_t> bytes) {
  if (port == kDiagnosticPort) {
    Diagnostic(bytes);
    return;
  }
  for (const uint8_t value : bytes) Out(port, value);
}

void EmulatedPc::Diagnostic(std::span<const uint8_t> bytes) { frame_note_.Take(bytes); }

uint8_t EmulatedPc::In(uint16_t port) {
  switch (port) {
    case kDacWriteIndex:
      return dac_writer_.index;
    case kDacData: {
      const uint8_t value = dac_[dac_read_index_ * 3u + dac_read_component_++];
      if (dac_read_component_ == 3) {
        ++dac_read_index_;
        dac_read_component_ = 0;
      }
      return value;
    }
    default:
      return 0xFF;  // nothing answers
  }
}

uint8_t* EmulatedPc::Memory(FarPtr address) { return &memory_[address.Linear()]; }

void EmulatedPc::MemoryWritten(FarPtr address, uint32_t length) {
  const uint32_t start = address.Linear();
  if (mode_ == VideoMode::Graphics320x200) {
    if (Overlaps(start, length, kGraphicsMemory.Linear(), kGraphicsBytes)) Present();
  } else if (Overlaps(start, length, kTextMemory.Linear(), kTextBytes)) {
    screen_dirty_ = true;
  }
  DeliverKeys();
}

void EmulatedPc::EnableInterrupts() {
  interrupts_enabled_ = true;
  DeliverKeys();
}

FarPtr EmulatedPc::PlaceRoutine(InterruptRoutine routine) {
  const FarPtr at{kProgramCodeSegment, next_routine_offset_};
  next_routine_offset_ = static_cast<uint16_t>(next_routine_offset_ + 16);
  routines_[at.Packed()] = std::move(routine);
  return at;
}

ProgramMemory EmulatedPc::Program() const { return kProgramMemory; }

// ---- Keyboard and clock ---------------------------------------------------------------

void EmulatedPc::DeliverKeys() {
  if (!interrupts_enabled_ || in_keyboard_) return;
  if (!ctrl_break_pressed_.load(std::memory_order_relaxed)) return;
  if (!ctrl_break_pressed_.exchange(false)) return;
  // The BIOS keyboard handler records the break and raises int 1Bh.
  in_keyboard_ = true;
  memory_[kBiosBreakFlag.Linear()] |= 0x80;
  Registers regs;
  try {
    Dispatch(0x1B, regs);
  } catch (...) {
    in_keyboard_ = false;
    interrupts_enabled_ = true;
    throw;
  }
  in_keyboard_ = false;
  interrupts_enabled_ = true;  // the handler's iret restores the flags
}

void EmulatedPc::Advance(uint64_t us) {
  if (us > 0) {
    if (screen_dirty_) Emit(false);
    waited_us_ += us;
  }
  DeliverKeys();
}

void EmulatedPc::Present() {
  ++frames_;
  Emit(true);
  frame_note_.Clear();
  ++refreshes_;  // drawing and presenting a frame takes one refresh
}

void EmulatedPc::Terminate(int exit_code) {
  std::memcpy(memory_, vectors_at_start_.data(), vectors_at_start_.size());
  throw ProgramEnded{exit_code};
}

// ---- BIOS -----------------------------------------------------------------------------

void EmulatedPc::SetCursorBda(uint8_t row, uint8_t column) {
  memory_[kBdaCursorPage0] = column;
  memory_[kBdaCursorPage0 + 1] = row;
  screen_dirty_ = true;
}

void EmulatedPc::SetMode(uint8_t mode) {
  if (mode == 0x13) {
    std::memset(&memory_[kGraphicsMemory.Linear()], 0, kGraphicsMemoryBytes);
    dac_ = DefaultGraphicsPalette();
    mode_ = VideoMode::Graphics320x200;
    memory_[kBdaColumns] = 40;
  } else if (mode == 0x03) {
    FillBlankCells(&memory_[kTextMemory.Linear()], kTextMemoryBytes);
    dac_ = DefaultTextPalette();
    attribute_palette_ = kTextAttributePalette;
    mode_ = VideoMode::Text80x25;
    memory_[kBdaColumns] = 80;
    memory_[kBdaRowsMinusOne] = kTextRows - 1;
    cursor_start_ = 13;
    cursor_end_ = 14;
    memory_[kBdaCursorShape] = 0x07;
    memory_[kBdaCursorShape + 1] = 0x06;
    SetCursorBda(0, 0);
  } else {
    return;  // no other mode is fitted
  }
  memory_[kBdaVideoMode] = mode;
  blink_ = true;  // every mode set leaves attribute bit 7 blinking
  dac_read_index_ = dac_read_component_ = 0;
  dac_writer_.SetIndex(0);
  screen_dirty_ = true;
}

void EmulatedPc::Bios10(Registers& regs) {
  switch (regs.ah()) {
    case 0x00:
      SetMode(regs.al() & 0x7F);
      break;
    case 0x01:
      cursor_start_ = regs.ch();
      cursor_end_ = regs.cl();
      memory_[kBdaCursorShape] = regs.cl();
      memory_[kBdaCursorShape + 1] = regs.ch();
      screen_dirty_ = true;
      break;
    case 0x02:
      if (regs.bh() == 0) SetCursorBda(regs.dh(), regs.dl());
      break;
    case 0x03:
      regs.dx = Registers::Pair(memory_[kBdaCursorPage0 + 1], memory_[kBdaCursorPage0]);
      regs.cx = Registers::Pair(memory_[kBdaCursorShape + 1], memory_[kBdaCursorShape]);
      break;
    case 0x0E:
      Teletype(regs.al());
      break;
    case 0x10:
      if (regs.al() == 0x03) {  // BL 0: bit 7 of the attribute selects bright backgrounds
        blink_ = (regs.bx & 0x01) != 0;
        screen_dirty_ = true;
      }
      break;
    default:
      break;
  }
}

void EmulatedPc::ScrollUp(uint8_t fill) {
  uint8_t* text = &memory_[kTextMemory.Linear()];
  std::memmove(text, text + kTextColumns * 2, kTextBytes - kTextColumns * 2);
  for (uint32_t i = kTextBytes - kTextColumns * 2; i < kTextBytes; i += 2) {
    text[i] = ' ';
    text[i + 1] = fill;
  }
}

// Console output as the BIOS teletype writes it: the character only, the cell keeps its
// attribute; CR, LF, BS and BEL move the cursor or sound; the screen scrolls at the end.
void EmulatedPc::Teletype(uint8_t byte) {
  if (mode_ != VideoMode::Text80x25) return;
  uint8_t column = memory_[kBdaCursorPage0];
  uint8_t row = memory_[kBdaCursorPage0 + 1];
  switch (byte) {
    case 0x07:
      break;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0D:
      column = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default: {
      const uint32_t cell = (uint32_t{row} * kTextColumns + column) * 2;
      memory_[kTextMemory.Linear() + cell] = byte;
      if (++column == kTextColumns) {
        column = 0;
        ++row;
      }
    }
  }
  if (row >= kTextRows) {
    // The new bottom row takes the attribute of the cell under the cursor: the line
    // feed's column, or column 0 after a wrap.
    ScrollUp(memory_[kTextMemory.Linear() + ((kTextRows - 1) * kTextColumns + column) * 2 + 1]);
    row = kTextRows - 1;
  }
  SetCursorBda(row, column);
}

void EmulatedPc::Bios15(Registers& regs) {
  if (regs.ah() != 0x86) {
    regs.carry = true;
    regs.ax = Registers::Pair(0x86, regs.al());  // function not supported
    return;
  }
  Advance((uint64_t{regs.cx} << 16) | regs.dx);
  regs.carry = false;
  regs.ax = regs.al();
}

// ---- DOS ------------------------------------------------------------------------------

void EmulatedPc::Dos21(Registers& regs) {
  regs.carry = false;
  switch (regs.ah()) {
    case 0x25:
      WriteVectorTable(regs.al(), FarPtr{regs.ds, regs.dx});
      break;
    case 0x35: {
      const FarPtr v = Vector(regs.al());
      regs.es = v.segment;
      regs.bx = v.offset;
      break;
    }
    case 0x40:
      DosWrite(regs);
      break;
    case 0x44:
      if (regs.al() != 0x00) {
        regs.carry = true;
        regs.ax = kInvalidFunction;
      } else if (regs.bx == 0 || regs.bx == 2) {
        regs.dx = 0x80D3;  // the console
      } else if (regs.bx != 1 || stdout_kind_ == StdoutKind::Closed) {
        regs.carry = true;
        regs.ax = kInvalidHandle;
      } else {
        switch (stdout_kind_) {
          case StdoutKind::Console: regs.dx = 0x80D3; break;  // character device, console
          case StdoutKind::Device: regs.dx = 0x8084; break;   // character device, NUL
          default: regs.dx = 0x0002; break;                   // a file on drive C
        }
      }
      break;
    case 0x4C:
      Terminate(regs.al());
      break;
    default:
      regs.carry = true;
      regs.ax = kInvalidFunction;
      break;
  }
}

// DOS shows why it stops: "^C" and a line end on the console, before int 23h.
void EmulatedPc::EchoCtrlC() {
  static constexpr uint8_t kEcho[] = {'^', 'C', '\r', '\n'};
  for (const uint8_t byte : kEcho) Teletype(byte);
  long error = 0;  // as with any console write, a failure is not reported
  if (stdout_kind_ == StdoutKind::Console) SendToHost(kEcho, sizeof kEcho, error);
}

size_t EmulatedPc::SendToHost(const uint8_t* data, size_t count, long& error) {
  size_t done = 0;
  error = 0;
  while (done < count) {
    const long n = stdout_sink_->Write(data + done, count - done);
    if (n <= 0) {
      error = n == 0 ? -ENOSPC : n;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void EmulatedPc::DosWrite(Registers& regs) {
  if (regs.bx != 1 || stdout_kind_ == StdoutKind::Closed) {
    regs.carry = true;
    regs.ax = kInvalidHandle;
    return;
  }
  const bool character_device = stdout_kind_ == StdoutKind::Console || stdout_kind_ == StdoutKind::Device;
  if (character_device && (ctrl_c_pressed_.exchange(false) || ctrl_c_pending_)) {
    ctrl_c_pending_ = false;
    EchoCtrlC();
    Registers ctrl_c;
    Dispatch(0x23, ctrl_c);  // DOS's own handler ends the program; another may return
  }
  const uint8_t* data = Memory(FarPtr{regs.ds, regs.dx});
  const size_t count = regs.cx;
  const uint8_t* out = data;
  size_t out_count = count;
  if (stdout_kind_ == StdoutKind::Console) {
    for (size_t i = 0; i < count; ++i) Teletype(data[i]);
    if (console_translation_ != nullptr) {
      console_bytes_.clear();
      console_translation_->Convert(data, count, console_bytes_);
      out = reinterpret_cast<const uint8_t*>(console_bytes_.data());
      out_count = console_bytes_.size();
    }
  }
  long error = 0;
  const size_t done = SendToHost(out, out_count, error);
  if (done == out_count) {
    regs.ax = static_cast<uint16_t>(count);
  } else if (out == data && (done > 0 || error == -ENOSPC)) {
    regs.ax = static_cast<uint16_t>(done);  // a short count: the disk is full
  } else {
    regs.carry = true;
    regs.ax = error == -EBADF ? kInvalidHandle : kWriteFault;
  }
}

}  // namespace platform
