// What a PC keeps of the lines written to the diagnostic port (pc.h) for the frames it
// shows: the first kDiagnosticLineChars characters of each line, and the line completed
// last, until a frame has been shown with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

inline constexpr size_t kDiagnosticLineChars = 64;  // longer lines are cut there

class DiagnosticLine {
 public:
  // Bytes written to the port; a '\n' completes the line.
  void Take(std::span<const uint8_t> bytes) {
    for (const uint8_t value : bytes) {
      if (value == '\n') {
        done_ = line_;
        done_size_ = line_size_;
        line_size_ = 0;
      } else if (line_size_ < line_.size()) {
        line_[line_size_++] = static_cast<char>(value);
      }
    }
  }

  // The line completed last since Clear; empty when none.
  std::string_view view() const { return {done_.data(), done_size_}; }

  // A frame has been shown with the line.
  void Clear() { done_size_ = 0; }

 private:
  std::array<char, kDiagnosticLineChars> line_{}, done_{};
  size_t line_size_ = 0, done_size_ = 0;
};

}  // namespace platform
