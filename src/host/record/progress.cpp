#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace record {
namespace {

constexpr size_t kBarWidth = 30;
constexpr size_t kShortestLabel = 20;  // before the bar narrows
constexpr std::string_view kEllipsis = "...";

bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` in at most `width` bytes, with "..." for what is left out of its middle (the
// end, where a path has its file's name, is kept longer). UTF-8 sequences stay whole.
std::string Shorten(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  if (width <= kEllipsis.size()) return std::string(kEllipsis.substr(0, width));
  const size_t room = width - kEllipsis.size();
  size_t head = room / 3;
  while (head > 0 && Continues(text[head])) --head;
  size_t tail = text.size() - (room - room / 3);
  while (tail < text.size() && Continues(text[tail])) ++tail;
  return text.substr(0, head) + std::string(kEllipsis) + text.substr(tail);
}

int TerminalColumns(FILE* out) {
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string ProgressLine(const std::string& label, uint32_t done, uint32_t total, double seconds, int columns) {
  char counts[64];
  std::snprintf(counts, sizeof counts, "%u/%u frames %.1f s", done, total, seconds);
  // The last column stays empty: writing there makes some terminals wrap.
  const size_t width = static_cast<size_t>(std::max(columns - 1, 1));
  const std::string_view tail = counts;
  const auto fixed = [&](size_t bar) { return bar > 0 ? bar + 4 + tail.size() : 1 + tail.size(); };  // " [" "] "

  // The label gives way first, down to kShortestLabel; then the bar, then the label
  // again, down to nothing.
  size_t bar = kBarWidth;
  const auto room_for_label = [&] { return width > fixed(bar) ? width - fixed(bar) : 0; };
  std::string shown = label;
  if (shown.size() > room_for_label()) {
    shown = Shorten(label, std::max(room_for_label(), std::min(label.size(), kShortestLabel)));
  }
  if (shown.size() + fixed(bar) > width) {
    const size_t over = shown.size() + fixed(bar) - width;
    bar = over < bar ? bar - over : 0;
    if (bar < 5) bar = 0;  // too short to read: the counts alone
  }
  if (shown.size() > room_for_label()) shown = Shorten(label, room_for_label());
  const size_t filled = total == 0 ? bar : static_cast<size_t>(uint64_t{std::min(done, total)} * bar / total);
  std::string line = shown;
  if (bar > 0) {
    line += " [";
    line.append(filled, '#');
    line.append(bar - filled, '.');
    line += "]";
  }
  line += ' ';
  line += tail;
  if (line.size() > width) line = Shorten(line, width);
  return line;
}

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
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string line = ProgressLine(label_, done_, total_, seconds, TerminalColumns(out_));
  // \r goes back to the start of the line, \033[K clears what a longer line left there.
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
  open_ = true;
}

}  // namespace record
