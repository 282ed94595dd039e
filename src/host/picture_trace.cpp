/*
 * Formats a picture's trace line in a stack buffer and appends it, its screen reduced to a CRC-32.
 */
#include "picture_trace.h"

#include "crc32.h"
#include "trace_line.h"

namespace host {

void AppendTraceLine(const platform::Picture& picture, std::string& out) {
  char line[kMaxTraceLine];
  out.append(line, FormatTraceLine(line, picture.frame, picture.note, Crc32(picture.graphics, platform::kGraphicsBytes)));
}

}  // namespace host
