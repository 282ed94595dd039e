/*
 * Builds a JSON text during compilation that gives the display's sizes, the key codes, the phases
 * and the field layout of several structs, and hands it out as a C string. MakeBoundaryJson chains
 * the appending calls of Json, each writing at the running size, and kBoundaryJson keeps only the
 * part used. The numbers come from the C++ constants and field tables, so a change there reaches
 * the text at the next build.
 */
#include "page_boundary.h"

#include <array>
#include <string_view>

#include "pc_watch.h"
#include "show_phases.h"
#include "vga_raster.h"

namespace web {
namespace {

// MakeBoundaryJson walks both arrays with one index, so their lengths must agree.
static_assert(std::size(kPhases) == intro::kShowPhases.size(), "kPhases names each of the show's phases");

// JSON written by the compiler, into a buffer of a size that holds it.
struct Json {
  // Text that outgrows this stops the build, as constant evaluation rejects a write past the end.
  char text[4096] = {};
  size_t size = 0;
  constexpr Json& Raw(std::string_view s) {
    for (const char c : s) text[size++] = c;
    return *this;
  }
  constexpr Json& String(std::string_view s) {
    Raw("\"");
    // Only quotes and backslashes are escaped, so the text must hold no control characters.
    for (const char c : s) {
      if (c == '"' || c == '\\') Raw("\\");
      text[size++] = c;
    }
    return Raw("\"");
  }
  constexpr Json& Size(size_t width, size_t height) {
    return Raw("[").Number(width).Raw(",").Number(height).Raw("]");
  }
  constexpr Json& Number(size_t n) {
    // Twenty digits hold the largest 64-bit value. They come lowest first, 320 as 0, 2, 3, and are
    // copied out backwards.
    char digits[20];
    size_t count = 0;
    do digits[count++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    while (count > 0) text[size++] = digits[--count];
    return *this;
  }
  // The type is a single char with no terminator, hence the view of length 1.
  template <size_t N>
  constexpr Json& Struct(std::string_view name, const Field (&fields)[N]) {
    String(name).Raw(":[");
    for (size_t i = 0; i < N; ++i) {
      const Field& f = fields[i];
      Raw(i == 0 ? "[" : ",[").String(f.name).Raw(",").String(std::string_view(&f.type, 1)).Raw(",");
      Number(f.offset).Raw(",").Number(f.count).Raw("]");
    }
    return Raw("]");
  }
};

// {"refreshHz":70,"textDots":[720,400],"graphicsDots":[320,200],"textCells":[80,25],
//  "keys":{"ctrlC":1,...},"phases":[["A","the blue plasma","#124"],...],
//  "structs":{"View":[["changed","i",0,1],...],...}}
consteval Json MakeBoundaryJson() {
  Json json;
  json.Raw("{\"refreshHz\":").Number(platform::kRefreshHz);
  json.Raw(",\"textDots\":").Size(raster::kTextDotsWide, raster::kTextDotsHigh);
  json.Raw(",\"graphicsDots\":").Size(platform::kGraphicsWidth, platform::kGraphicsHeight);
  json.Raw(",\"textCells\":").Size(platform::kTextColumns, platform::kTextRows);
  json.Raw(",\"keys\":{\"ctrlC\":").Number(static_cast<size_t>(PageKey::CtrlC));
  json.Raw(",\"ctrlBreak\":").Number(static_cast<size_t>(PageKey::CtrlBreak)).Raw("},\"phases\":[");
  for (size_t i = 0; i < std::size(kPhases); ++i) {
    const PhaseName& phase = kPhases[i];
    json.Raw(i == 0 ? "[" : ",[").String(std::string_view(&intro::kShowPhases[i].letter, 1));
    json.Raw(",").String(phase.words).Raw(",").String(phase.colour).Raw("]");
  }
  json.Raw("],\"structs\":{").Struct("Utf16", kUtf16Fields).Raw(",").Struct("Survey", kSurveyFields);
  json.Raw(",").Struct("Layout", kLayoutFields).Raw(",").Struct("Crt", kCrtFields);
  json.Raw(",").Struct("View", kViewFields).Raw("}}");
  return json;
}
// The JSON alone, in an array of its own size.
constexpr auto kBoundaryJson = [] {
  constexpr Json json = MakeBoundaryJson();
  // The size can be an array length because json is constexpr; the extra element stays zero and
  // ends the string.
  std::array<char, json.size + 1> text{};
  for (size_t i = 0; i < json.size; ++i) text[i] = json.text[i];
  return text;
}();

}  // namespace

// The text has static storage, so the pointer stays valid for the whole run and must not be freed.
const char* BoundaryJson() { return kBoundaryJson.data(); }

}  // namespace web
