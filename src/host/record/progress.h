// The progress bar a recording shows on standard error when that is a terminal: frames
// of the show recorded of all of them, and the time taken so far, on one line redrawn in
// place and fitted to the terminal's width.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace record {

class ProgressBar {
 public:
  // Draws on `out` as `label`, out of `total` frames.
  ProgressBar(FILE* out, std::string label, uint32_t total);
  ~ProgressBar();  // ends the bar's line, if it was left open

  // `done` frames recorded; redrawn a few times a second at most.
  void Update(uint32_t done);
  // Draws the last state and ends the line.
  void Done();

 private:
  void Draw();

  FILE* out_;
  std::string label_;
  uint32_t total_, done_ = 0;
  bool open_ = false;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

// The bar's line for a terminal of `columns`: "LABEL [###...] DONE/TOTAL frames S s",
// narrower than the terminal (so that it never wraps): the label shortened in its
// middle first, then the bar.
std::string ProgressLine(const std::string& label, uint32_t done, uint32_t total, double seconds, int columns);

}  // namespace record
