#include "progress.h"

#include <algorithm>
#include <utility>

namespace record {

ProgressBar::ProgressBar(FILE* out, std::string label, uint32_t total)
    : out_(out), label_(std::move(label)), total_(total), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
  if (open_) std::fputc('\n', out_);
}

void ProgressBar::Update(uint32_t done) {
  done_ = std::min(done, total_);
  const auto now = std::chrono::steady_clock::now();
  if (open_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  Draw();
}

void ProgressBar::Done() {
  Draw();
  std::fputc('\n', out_);
  std::fflush(out_);
  open_ = false;
}

void ProgressBar::Draw() {
  constexpr int kWidth = 30;
  const int filled = total_ == 0 ? kWidth : static_cast<int>(uint64_t{done_} * kWidth / total_);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  // \r goes back to the start of the line, \033[K clears what a longer line left there.
  std::fprintf(out_, "\r%s [%s] %u/%u frames %.1f s\033[K", label_.c_str(), bar.c_str(), done_, total_, seconds);
  std::fflush(out_);
  open_ = true;
}

}  // namespace record
