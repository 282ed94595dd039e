// The program's console output: code page 437 converted to the host console's character
// set, and only for the console.
#include <gtest/gtest.h>

#include "console_output.h"
#include "emulated_pc.h"
#include "test_pc.h"

namespace {

using platform::EmulatedPc;
using platform::StdoutKind;
using testing_pc::CaptureOutput;
using testing_pc::DosWrite;
using testing_pc::MachineSetup;

TEST(Console, ConvertsCodePage437ToTheHostConsolesCharset) {
  struct Case {
    const char* charset;
    const char* written;  // by the program
    const char* sent;     // to the host console
  };
  const Case cases[] = {
      {"UTF-8", "\xFE \xC4!\x82\r\n", "\u25A0 \u2500!\u00E9\r\n"},
      // Control codes other than BEL, BS, tab, LF and CR are the PC's pictures, never
      // controls for the host's terminal.
      {"UTF-8", "\x01\x1B[2J\x7F\x07\x08\t", "\u263A\u2190[2J\u2302\x07\x08\t"},
      {"ISO-8859-1", "\x82\xFE\x01.", "\xE9??."},
      {"CP850", "\x82\xFE\xB0", "\x82\xFE\xB0"},  // the same bytes in code page 850
      {"", "\xFE\x01\x1B", "\xFE\x01\x1B"},      // no conversion at all
      {"NO-SUCH-CHARSET", "\xFE", "\xFE"},
  };
  for (const Case& c : cases) {
    CaptureOutput out;
    platform::PcSetup setup = MachineSetup(StdoutKind::Console, &out);
    host::ConsoleCharset charset(c.charset);
    setup.console_translation = &charset;
    EmulatedPc pc(setup);
    pc.Run([&](platform::Pc& machine) { DosWrite(machine, c.written); });
    EXPECT_EQ(out.All(), c.sent) << c.charset << ": " << c.written;
  }
}

TEST(Console, AFileOrPipeGetsTheExactBytes) {
  CaptureOutput out;
  platform::PcSetup setup = MachineSetup(StdoutKind::File, &out);
  host::ConsoleCharset charset("UTF-8");
  setup.console_translation = &charset;
  EmulatedPc pc(setup);
  pc.Run([](platform::Pc& machine) { DosWrite(machine, "\xFE\x01\r\n"); });
  EXPECT_EQ(out.All(), "\xFE\x01\r\n");
}

}  // namespace
