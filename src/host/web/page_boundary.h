// What the WebAssembly and the page's script share, declared once: the structs the page
// reads from the machine's memory, the functions it calls, the key codes it sends, the
// display's refresh and the show's phases as the page names them. web_boundary() gives the
// page all of it as JSON, and the page makes its readers from that (page/bridge.js);
// nothing here is written again in the script. The functions are the module's exports:
// each is declared here as one, and make_page.mjs fails the build when the script calls a
// function that is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#define WEB_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define WEB_EXPORT
#endif

namespace web {

// Text for the page: `count` UTF-16 code units at `data`.
struct Utf16 {
  int32_t data = 0, count = 0;
};

// The show's phases as the page names them (for a screen reader, and the timeline's marks),
// one for each of intro::kShowPhases, in the show's order; the page gets each one's letter
// from there.
struct PhaseName {
  const char* words;
  const char* colour;  // of its span on the timeline
};
inline constexpr PhaseName kPhases[] = {
    {"the blue plasma", "#124"},
    {"the logo zooming in over the plasma", "#236"},
    {"the logo held over the plasma", "#558"},
    {"the logo bouncing over the plasma", "#47a"},
    {"the logo shrinking away", "#236"},
    {"the plasma alone", "#124"},
    {"the plasma alone, to the end of the show", "#013"},
};

// What a whole run shows, found by running it unpaced beforehand: the page's timeline.
struct Survey {
  double phase_ms[std::size(kPhases)] = {};  // when each phase's first frame is presented; -1: none
  double show_end_ms = 0;                    // when the text mode comes back after the show
  double end_ms = 0;                         // when the program ends
};

// Where the page draws a picture of width x height dots in a drawable of
// drawable_width x drawable_height pixels, by the window's rules: the largest 4k x 3k
// area, centred, and the whole factors by which the dots cover it.
struct Layout {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t scale_x = 1, scale_y = 1;
};

// The CRT look's uniforms for a picture of width x height dots drawn at a drawable's size
// (present::CrtSetup, as the window sets them).
struct Crt {
  int32_t beams = 0;  // 1: the scan lines as beams
  int32_t triad = 0;  // the grille's triad in pixels; 0: none
  double dots_per_px = 0, down_per_px = 0, rows_per_line = 0, spot_x = 0, spot_y = 0, dim_beam = 0, grille = 0;
  double phosphors[9] = {};  // row by row
};

// The picture the page is to draw.
struct View {
  int32_t changed = 0;   // 1: differs from the picture of the last call
  int32_t graphics = 0;  // 1: mode 13h's 320x200 dots, 0: the text mode's 720x400
  int32_t width = 0, height = 0;
  int32_t pixels = 0;       // width x height DAC indices, row by row
  int32_t palette = 0;      // 256 RGBA colours
  int32_t frame = 0;        // show frames presented so far
  int32_t phase = 0;        // the show phase of the frame, as a letter, or 0
  int32_t text_serial = 0;  // changes whenever the text the screen shows changes
  double time_ms = 0;       // from when the picture stands
  double next_ms = -1;      // the time of the next picture, once the machine has it
  double previous_ms = -1;  // the time of the picture before, or -1
};

// The keys the page sends to the PC (web_key).
enum class PageKey : int32_t { CtrlC = 1, CtrlBreak = 2 };

// A field as the page reads it: `count` values of `type` ('i' int32, 'd' double) from
// `offset` bytes into its struct.
struct Field {
  const char* name;
  size_t offset;
  char type;
  size_t count;
};

template <typename T>
constexpr Field MakeField(const char* name, size_t offset) {
  using Value = std::remove_all_extents_t<T>;
  static_assert(std::is_same_v<Value, int32_t> || std::is_same_v<Value, double>,
                "the page reads int32 and double fields only");
  return {name, offset, std::is_same_v<Value, double> ? 'd' : 'i', sizeof(T) / sizeof(Value)};
}
#define WEB_FIELD(S, f) ::web::MakeField<decltype(S::f)>(#f, offsetof(S, f))

inline constexpr Field kUtf16Fields[] = {WEB_FIELD(Utf16, data), WEB_FIELD(Utf16, count)};
inline constexpr Field kSurveyFields[] = {WEB_FIELD(Survey, phase_ms), WEB_FIELD(Survey, show_end_ms),
                                          WEB_FIELD(Survey, end_ms)};
inline constexpr Field kLayoutFields[] = {WEB_FIELD(Layout, x),       WEB_FIELD(Layout, y),
                                          WEB_FIELD(Layout, width),   WEB_FIELD(Layout, height),
                                          WEB_FIELD(Layout, scale_x), WEB_FIELD(Layout, scale_y)};
inline constexpr Field kCrtFields[] = {WEB_FIELD(Crt, beams),         WEB_FIELD(Crt, triad),
                                       WEB_FIELD(Crt, dots_per_px),   WEB_FIELD(Crt, down_per_px),
                                       WEB_FIELD(Crt, rows_per_line), WEB_FIELD(Crt, spot_x),
                                       WEB_FIELD(Crt, spot_y),        WEB_FIELD(Crt, dim_beam),
                                       WEB_FIELD(Crt, grille),        WEB_FIELD(Crt, phosphors)};
inline constexpr Field kViewFields[] = {WEB_FIELD(View, changed),     WEB_FIELD(View, graphics),
                                        WEB_FIELD(View, width),       WEB_FIELD(View, height),
                                        WEB_FIELD(View, pixels),      WEB_FIELD(View, palette),
                                        WEB_FIELD(View, frame),       WEB_FIELD(View, phase),
                                        WEB_FIELD(View, text_serial), WEB_FIELD(View, time_ms),
                                        WEB_FIELD(View, next_ms),     WEB_FIELD(View, previous_ms)};

// Whether `fields` are every field of a struct of `size` bytes, in order, each where the
// page's typed arrays can read it (at a multiple of its own size): a field left out of a
// list, or a list out of order, fails to compile.
template <size_t N>
consteval bool Declares(const Field (&fields)[N], size_t size) {
  size_t end = 0;
  for (const Field& f : fields) {
    const size_t bytes = f.type == 'd' ? 8 : 4;
    if (f.offset < end || f.offset - end >= bytes || f.offset % bytes != 0) return false;
    end = f.offset + bytes * f.count;
  }
  return end <= size && size - end < 8;
}
static_assert(Declares(kUtf16Fields, sizeof(Utf16)));
static_assert(Declares(kSurveyFields, sizeof(Survey)));
static_assert(Declares(kLayoutFields, sizeof(Layout)));
static_assert(Declares(kCrtFields, sizeof(Crt)));
static_assert(Declares(kViewFields, sizeof(View)));

// All of the above as JSON, for web_boundary(): written by the compiler.
const char* BoundaryJson();

}  // namespace web

// The page's calls into the machine (web_host.cpp).
extern "C" {
WEB_EXPORT const char* web_boundary();
WEB_EXPORT int web_seek(double ms);
WEB_EXPORT void web_replay(int from_prompt);
WEB_EXPORT void web_key(int key);
WEB_EXPORT const web::View* web_draw(double ms);
WEB_EXPORT const web::Utf16* web_text();
WEB_EXPORT const web::Utf16* web_message(int surveyed);
WEB_EXPORT const web::Survey* web_survey();
WEB_EXPORT uint8_t* web_alloc(size_t size);
WEB_EXPORT void web_free(uint8_t* p);
WEB_EXPORT int web_load_screen(const char* name, size_t name_size, const uint8_t* bytes, size_t size);
WEB_EXPORT const char* web_screen_message();
WEB_EXPORT const char* web_screen_note();
WEB_EXPORT const char* web_quoted(const char* name, size_t name_size);
WEB_EXPORT long web_largest_screen();
WEB_EXPORT const char* web_sharp_shader();
WEB_EXPORT const char* web_crt_shader();
WEB_EXPORT const web::Crt* web_crt(int drawable_width, int drawable_height, int width, int height);
WEB_EXPORT const web::Layout* web_layout(int drawable_width, int drawable_height, int width, int height);
}
