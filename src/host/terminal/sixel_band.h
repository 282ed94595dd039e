// One band of a sixel image (six rows of pixels), laid out short. A band is painted
// colour over colour: a colour's pass may also paint the pixels of the colours painted
// after it, so that its sixels repeat as long runs. Passes can share a line (a colour
// selected anew where another's pixels end) instead of each returning to the left edge.
// Each band is sent the shortest of a few such layouts: its colours sorted by brightness
// either way, the scattered ones last; then the best of these in an order searched from
// it, each colour slid past its neighbours to where its pass and theirs cost least (a
// swap changes only those two passes). A band is worked a dot at a time where the
// picture widens each of the VGA's dots to whole columns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sixel_registers.h"
#include "sixel_syntax.h"

namespace terminal {

class SixelBand {
 public:
  // Bands of `width` pixels, the picture's dots `dot` columns each, starting `x_offset`
  // blank columns into the image.
  void Resize(int width, int dot, int x_offset);
  // What the order search may cost in the bands to come, in dots looked at; bands once it
  // is spent are sent the shortest of the first layouts, without the search.
  void SetSearchBudget(long dots) { search_left_ = dots; }
  // Appends the band whose row j has the registers `rows[j]`, one per dot, or is none
  // when null; the registers it defines are the terminal's from then on.
  void Encode(const uint8_t* const rows[kSixelBand], SixelRegisters& registers, std::string& out);

 private:
  // A run of one sixel from column x; a stretch of one colour's runs painted without a
  // break, runs_[first_run, end_run).
  struct Run {
    int x, count;
    uint8_t bits;
  };
  struct Stretch {
    uint8_t colour;  // its register
    size_t first_run, end_run;
    int start, end;  // the columns it spans
  };

  // The band with its colours painted in `order`, each pass from the left edge; or, with
  // `share_lines`, their stretches put on the lines where they cost least.
  void Layout(const std::vector<uint8_t>& order, bool share_lines, std::string& out);
  // The runs of `colour`'s pass from dot `from`, given the pixels still to be painted
  // (unpainted_): appended to runs_ (in the image's columns).
  void PassRuns(uint8_t colour, int from);
  // The bytes of `colour`'s pass from the left edge when the pixels `later | also` (per
  // dot) are painted after it.
  // Counted against the search's budget.
  int PassBytes(uint8_t colour, const uint8_t* later, const uint8_t* also);
  // Moves colours of `order` to where their passes, each from the left edge, cost less;
  // whether it moved any.
  bool ImproveOrder(std::vector<uint8_t>& order);
  // `colour`'s bits in each dot of the band.
  const uint8_t* Own(uint8_t colour) const { return bits_.data() + static_cast<size_t>(colour) * dots_; }
  // Takes `colour`'s pixels out of unpainted_.
  void Painted(uint8_t colour);
  // Puts `s` on the line of lines_ where it adds the fewest bytes.
  void Place(const Stretch& s);
  // Whether `colour` has so few pixels in the band that it is best painted late.
  bool Scattered(uint8_t colour) const { return pixel_count_[colour] <= scattered_; }
  void AppendSelect(uint8_t colour, std::string& out);

  int dot_ = 1;        // the picture's columns each dot spans
  int dots_ = 0;       // its dots across
  int x_offset_ = 0;   // blank columns of the image left of the picture
  int scattered_ = 0;  // the most pixels a scattered colour has in a band
  const SixelRegisters* registers_ = nullptr;  // while a band is encoded
  long search_left_ = 0;

  uint8_t valid_ = 0;                      // the bits of the rows it has
  std::vector<uint8_t> bits_;              // 256 x dots: the six bits of each colour in each dot
  std::array<int, 256> first_{}, last_{};  // dots each colour spans (first -1: not in the band)
  std::array<int, 256> pixel_count_{};     // each colour's pixels in the band
  std::vector<uint8_t> used_;              // its colours
  std::array<int, 256> brightness_{};
  std::vector<uint8_t> order_, trial_;  // by brightness; with the scattered colours last
  std::vector<uint8_t> best_order_;     // the order of the shortest layout, searched on
  bool best_shares_ = false;            // whether that layout shares lines
  std::vector<uint8_t> later_, before_;  // per dot in the search: the bits painted after, before a colour
  std::array<int, 256> pass_bytes_{};    // each pass's bytes in the order searched
  std::array<int, 256> slid_{};          // and with the colour being moved slid past it
  std::vector<uint8_t> unpainted_;                   // per dot: the bits of the passes still to come
  std::vector<Run> runs_;
  std::vector<std::vector<Stretch>> lines_;  // the stretches on each line, left to right
  size_t lines_used_ = 0;
  std::array<std::vector<int>, kSixelBand> line_of_;  // per row and dot: the last line painting it
  std::array<bool, 256> selected_{};                  // colours selected in the layout being made
  std::string layout_, best_;
};

}  // namespace terminal
