// INTRO.COM: the intro as a DOS program. startup.asm checks the machine and calls
// dos_main, which reads the command line (/T, /?), places the show above the program's
// first 64 KiB and runs it on the real PC; with /T, TRACE.TXT gets a line for each frame
// shown, as the native program's --trace writes it.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "crc32.h"
#include "dos_pc.h"
#include "intro_sequence.h"
#include "pc_services.h"
#include "trace_line.h"

extern "C" {
[[noreturn]] void dos_exit(uint32_t exit_code);
uint32_t dos_rename(const char* from, const char* to);
// The linker's (dos.ld): where the static objects above 64 KiB end, and the heap's size.
extern char far_end[];
extern char heap_bytes[];
}

namespace {

using platform::DosPc;
using platform::FarPtr;
using platform::Registers;

constexpr uint16_t kStandardError = 2;
constexpr uint8_t kFailure = 1;

constexpr std::string_view kUsage =
    "Plays the Talmora Loader intro, then writes its closing message.\r\n"
    "\r\n"
    "INTRO [/T]\r\n"
    "\r\n"
    "  /T  also writes TRACE.TXT in the current folder: a line for each frame shown,\r\n"
    "      with the CRC-32 of its pixels\r\n"
    "  /?  shows this help\r\n";

// Writes `text`, which lies in the program's memory, to DOS handle `handle`.
void Write(DosPc& pc, uint16_t handle, std::string_view text) {
  platform::WriteHandle(pc, handle, pc.Far(text.data()), static_cast<uint16_t>(text.size()));
}

// ---- DOS's files ----------------------------------------------------------------------

// What a DOS file call failed with, in words.
std::string_view DosError(uint16_t error) {
  switch (error) {
    case 0x03: return "path not found";
    case 0x04: return "too many open files";
    case 0x05: return "access denied";
    case 0x13: return "the disk is write-protected";
    case 0x15: return "the drive is not ready";
    case 0x53: return "the disk failed";  // a critical error, failed by int 24h
    default: return "DOS refused it";
  }
}

// int 21h function `function` on the file name at `name` (DS:DX), with `regs` else; its
// error, or 0.
uint16_t NameCall(DosPc& pc, uint8_t function, const char* name, Registers& regs) {
  const FarPtr far = pc.Far(name);
  regs.ax = Registers::Pair(function, 0);
  regs.ds = far.segment;
  regs.dx = far.offset;
  pc.Int(platform::kDosInterrupt, regs);
  return regs.carry ? regs.ax : uint16_t{0};
}

// Writes `size` bytes from `data` to the file `name` in the current folder, replacing it:
// first to `temporary`, put in place once complete, removed when not. Returns why it
// failed, or nothing.
std::string_view WriteFile(DosPc& pc, const char* name, const char* temporary, const uint8_t* data, uint32_t size) {
  Registers regs;
  regs.cx = 0;  // attributes: a plain file
  if (const uint16_t error = NameCall(pc, 0x3C, temporary, regs); error != 0) return DosError(error);
  const uint16_t handle = regs.ax;
  std::string_view failure;
  for (uint32_t done = 0; done < size && failure.empty();) {
    const auto chunk = static_cast<uint16_t>(size - done < 0x8000 ? size - done : 0x8000);
    const platform::WriteResult result = platform::WriteHandle(pc, handle, pc.Far(data + done), chunk);
    if (result.failed) failure = DosError(result.error);
    else if (result.written < chunk) failure = "the disk is full";
    done += chunk;
  }
  regs = Registers{};
  regs.ax = 0x3E00;
  regs.bx = handle;
  pc.Int(platform::kDosInterrupt, regs);
  if (regs.carry && failure.empty()) failure = DosError(regs.ax);
  if (failure.empty()) {
    regs = Registers{};
    NameCall(pc, 0x41, name, regs);  // the file it replaces, if there is one
    if (const auto error = static_cast<uint16_t>(dos_rename(temporary, name)); error != 0) failure = DosError(error);
  }
  if (!failure.empty()) {
    regs = Registers{};
    NameCall(pc, 0x41, temporary, regs);
  }
  return failure;
}

// ---- The trace ------------------------------------------------------------------------

// Collects the trace's lines in memory while the show runs and writes TRACE.TXT at its
// end.
class TraceFile final : public platform::DosWatch {
 public:
  TraceFile(DosPc& pc, char* begin, char* end) : pc_(pc), begin_(begin), end_(end), at_(begin) {}

  void OnFrame(uint32_t frame, std::string_view note, const uint8_t* pixels) override {
    if (static_cast<size_t>(end_ - at_) < host::kMaxTraceLine) {
      full_ = true;
      return;
    }
    at_ += host::FormatTraceLine(at_, frame, note, host::Crc32(pixels, platform::kGraphicsBytes));
  }

  uint8_t OnEnd(uint8_t exit_code) override {
    const std::string_view failure =
        full_ ? "not enough memory for it"
              : WriteFile(pc_, "TRACE.TXT", "TRACE.$$$", reinterpret_cast<const uint8_t*>(begin_),
                          static_cast<uint32_t>(at_ - begin_));
    if (failure.empty()) return exit_code;
    Fail("TRACE.TXT", failure);
    return kFailure;
  }

 private:
  void Fail(std::string_view name, std::string_view why) {
    Write(pc_, kStandardError, "INTRO: ");
    Write(pc_, kStandardError, name);
    Write(pc_, kStandardError, " was not written: ");
    Write(pc_, kStandardError, why);
    Write(pc_, kStandardError, "\r\n");
  }

  DosPc& pc_;
  char* begin_;
  char* end_;
  char* at_;
  bool full_ = false;
};

// ---- The command line -----------------------------------------------------------------

struct Options {
  bool trace = false;
  bool help = false;
  char bad = 0;  // a switch that is not one of ours, or ' ' for a word that is no switch
};

// The command line DOS copied to PSP offset 80h: its length, then the text and a CR.
Options ReadCommandLine(const uint8_t* psp) {
  Options options;
  const uint8_t length = psp[0x80];
  const uint8_t* text = psp + 0x81;
  for (uint8_t i = 0; i < length && i < 127 && text[i] != '\r'; ++i) {
    const uint8_t c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (c != '/' || i + 1 >= length) {
      if (options.bad == 0) options.bad = ' ';
      continue;
    }
    const uint8_t letter = text[++i];
    if (letter == 'T' || letter == 't') options.trace = true;
    else if (letter == '?') options.help = true;
    else if (options.bad == 0) options.bad = static_cast<char>(letter);
  }
  return options;
}

}  // namespace

// Called by startup.asm once the machine has passed its checks; does not return.
extern "C" [[noreturn]] void dos_main(uint32_t psp, uint32_t memory_top) {
  const auto segment = static_cast<uint16_t>(psp);
  const uint32_t base = psp << 4;
  // The heap from the first paragraph past the static objects, normalised; what DOS gave
  // beyond it holds the trace.
  const auto heap_start = reinterpret_cast<uintptr_t>(far_end);
  const auto heap_size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(heap_bytes));
  alignas(16) static uint8_t data_segment[256];  // the show's output buffer
  platform::ProgramMemory memory;
  memory.data = FarPtr::FromLinear(base + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_segment)));
  memory.data_size = sizeof data_segment;
  memory.heap = FarPtr::FromLinear(base + static_cast<uint32_t>(heap_start));
  memory.heap_size = heap_size;
  DosPc pc(segment, memory);

  const Options options = ReadCommandLine(pc.Memory(FarPtr{segment, 0}));
  if (options.help) {
    Write(pc, platform::kStandardOutput, kUsage);
    pc.End(0);
  }
  if (options.bad != 0) {
    if (options.bad == ' ') {
      Write(pc, kStandardError, "INTRO: it takes no file or word, only /T or /?\r\n");
    } else {
      const char bad[] = {'/', options.bad};
      Write(pc, kStandardError, "INTRO: invalid switch ");
      Write(pc, kStandardError, std::string_view(bad, 2));
      Write(pc, kStandardError, " (INTRO /? lists them)\r\n");
    }
    pc.End(kFailure);
  }

  char* const trace_begin = reinterpret_cast<char*>(heap_start + heap_size);
  char* const trace_end = reinterpret_cast<char*>((memory_top << 4) - base);
  TraceFile trace(pc, trace_begin, trace_end);
  pc.Watch(options.trace ? &trace : nullptr);

  // The show's objects are larger than 64 KiB: above them (a static local, dos.ld).
  alignas(16) static unsigned char sequence[sizeof(intro::IntroSequence)];
  (new (sequence) intro::IntroSequence(pc))->Run();
  pc.End(0);  // Run ends through DOS; a show that returned would end as with exit code 0
}

// ---- What the compiler's code calls besides memcpy and memset -------------------------
// None of these is reached: there is no object of an abstract class, nothing is deleted
// and no empty std::function is called. Each would end the program with a message.

namespace {
[[noreturn]] void InternalError() {
  DosPc* const pc = DosPc::Running();
  if (pc == nullptr) dos_exit(kFailure);
  platform::SetVideoMode(*pc, platform::VideoMode::Text80x25);
  Write(*pc, kStandardError, "INTRO: internal error\r\n");
  pc->End(kFailure);
}
}  // namespace

extern "C" void __cxa_pure_virtual() { InternalError(); }
void operator delete(void*) noexcept { InternalError(); }
void operator delete(void*, size_t) noexcept { InternalError(); }
namespace std {
void __throw_bad_function_call() { InternalError(); }
}  // namespace std
