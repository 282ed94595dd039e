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
#include "interface/pc.h"

namespace platform {

enum class VideoMode : uint8_t { Text80x25 = 0x03, Graphics320x200 = 0x13 };

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr uint32_t kTextBytes = kTextColumns * kTextRows * 2;
inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr uint32_t kGraphicsBytes = kGraphicsWidth * kGraphicsHeight;
inline constexpr int kRefreshHz = 70;

using DacImage = std::array<uint8_t, 768>;  // 256 entries of red, green, blue, 0..63
using TextImage = std::array<uint8_t, kTextBytes>;

struct Cursor {
  uint8_t row = 0, column = 0;
  uint8_t start_line = 13, end_line = 14;  // scan lines of the 16-line cell
  bool disabled = false;                   // bit 5 of the start line turns it off
  bool Visible() const { return !disabled && start_line <= end_line; }
};

// What the VGA shows from `time_us` on, until the next picture.
struct Picture {
  VideoMode mode = VideoMode::Text80x25;
  uint64_t time_us = 0;
  bool presented = false;  // a graphics frame the program has just put on screen
  uint32_t frame = 0;      // graphics frames presented so far (this one included)
  const uint8_t* graphics = nullptr;          // kGraphicsBytes, mode 13h
  const uint8_t* text = nullptr;              // kTextBytes, mode 03h
  const DacImage* dac = nullptr;              // the palette in force
  const std::array<uint8_t, 16>* attribute_palette = nullptr;  // text colour -> DAC entry
  Cursor cursor;
  std::string_view note;  // the program's diagnostic line for this frame, if any
};

class PcObserver {
 public:
  virtual ~PcObserver() = default;
  virtual void OnPicture(const Picture& picture) = 0;
  virtual void OnExit(int /*exit_code*/, uint64_t /*time_us*/) {}
};

// Where DOS handle 1 goes on the host, and what kind of file DOS takes it for.
enum class StdoutKind {
  Console,  // the screen: text is echoed at the cursor and sent to the host
  Device,   // another character device (NUL)
  File,     // a file or a pipe: written in blocks
  Closed,   // no handle 1
};

struct PcSetup {
  TextImage text_screen{};     // the screen when the program starts
  uint8_t cursor_row = 0, cursor_column = 0;
  StdoutKind stdout_kind = StdoutKind::Closed;
  HostOutput* stdout_sink = nullptr;  // not owned; required unless Closed
  bool console_utf8 = false;          // translate code page 437 for the host console
};

// A start screen: a DOS prompt with `command` typed on it, the cursor on the next row.
PcSetup PromptScreen(std::string_view command);

// A start screen from an 80x25 character/attribute image, the cursor at column 0 of the
// row below its last non-blank row (the last row when that is the bottom one).
PcSetup ImageScreen(const TextImage& image);

// Thrown by int 21h function 4Ch to leave the program; caught by Run.
struct ProgramEnded {
  int exit_code;
};

class EmulatedPc final : public Pc {
 public:
  explicit EmulatedPc(const PcSetup& setup);
  ~EmulatedPc() override;

  // Runs `program` to its end and returns its exit code.
  int Run(const std::function<void(Pc&)>& program);
  void AddObserver(PcObserver* observer) { observers_.push_back(observer); }

  // The keyboard. Safe to call from another thread or from a signal handler.
  void PressCtrlBreak() { ctrl_break_pressed_.store(true); }
  void PressCtrlC() { ctrl_c_pressed_.store(true); }

  // Pc.
  void Int(uint8_t number, Registers& regs) override;
  void Out(uint16_t port, uint8_t value) override;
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
  void Dispatch(uint8_t number, Registers& regs);
  void SetMode(uint8_t mode);
  void Teletype(uint8_t byte);
  void ScrollUp();
  void DeliverKeys();
  void Advance(uint64_t us);
  void Present();
  void Emit(bool presented);
  void Terminate(int exit_code);
  void SetCursorBda(uint8_t row, uint8_t column);
  void WriteVectorTable(uint8_t number, FarPtr vector);

  std::vector<uint8_t> memory_;
  DacImage dac_{};
  uint8_t dac_read_index_ = 0, dac_write_index_ = 0;
  uint8_t dac_read_component_ = 0, dac_write_component_ = 0;
  std::array<uint8_t, 3> dac_latch_{};
  std::array<uint8_t, 16> attribute_palette_{};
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

  std::string diagnostic_line_, frame_note_;
  std::string console_bytes_;  // scratch for the host console's translation

  StdoutKind stdout_kind_;
  HostOutput* stdout_sink_;
  bool console_utf8_;

  std::array<uint8_t, 1024> vectors_at_start_{};
  std::unordered_map<uint32_t, InterruptRoutine> routines_;
  uint16_t next_routine_offset_ = 0x0100;
  std::vector<PcObserver*> observers_;
};

}  // namespace platform
