// libFuzzer: any bytes typed as text art leave the cursor on the screen, and the sanitizers
// see no fault on the way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ansi_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string note;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::PcSetup setup = platform::AnsiScreen(bytes, "intro", note);
  if (setup.cursor_row >= platform::kTextRows || setup.cursor_column != 0) __builtin_trap();
  return 0;
}
