// The program as the terminal tests build it: the same run, with a watch on the terminal
// display that stops the process (SIGSTOP) once it has sent each show frame named in
// INTRO_TEST_TERMINAL_STOPS (numbers with commas between them), after a line on standard
// error saying where the picture is: "stopped after frame N: picture WxH at X,Y". The
// test then reads the terminal, and continues the program with SIGCONT. With
// INTRO_TEST_COUNT_FRAMES set, it says at the end how many of the show's frames the
// display sent: "frames drawn: N".
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "program.h"
#include "terminal_display.h"

namespace {

class StopAfterFrames final : public terminal::PictureWatch {
 public:
  explicit StopAfterFrames(const char* list) {
    for (std::string_view rest = list != nullptr ? list : ""; !rest.empty();) {
      const size_t comma = std::min(rest.find(','), rest.size());
      uint32_t frame = 0;
      std::from_chars(rest.data(), rest.data() + comma, frame);
      if (frame > 0) frames_.push_back(frame);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }

  bool MustSee(const platform::Picture& picture) override {
    return picture.presented && std::find(frames_.begin(), frames_.end(), picture.frame) != frames_.end();
  }

  // Once for each frame: a frame drawn again after the stop does not stop the run again.
  void Sent(const platform::Picture& picture, const present::TerminalFit& fit) override {
    if (picture.presented && picture.frame != last_frame_) {
      last_frame_ = picture.frame;
      ++frames_drawn_;
    }
    if (!MustSee(picture)) return;
    std::erase(frames_, picture.frame);
    std::fprintf(stderr, INTRO_PROGRAM ": stopped after frame %u: picture %dx%d at %d,%d\n", picture.frame, fit.area.w,
                 fit.area.h, fit.area.x, fit.area.y);
    std::fflush(stderr);
    ::raise(SIGSTOP);
  }

  int frames_drawn() const { return frames_drawn_; }

 private:
  std::vector<uint32_t> frames_;
  uint32_t last_frame_ = 0;
  int frames_drawn_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  StopAfterFrames watch(std::getenv("INTRO_TEST_TERMINAL_STOPS"));
  const int code = host::RunProgram(argc, argv, host::Seams{&watch});
  if (std::getenv("INTRO_TEST_COUNT_FRAMES") != nullptr) std::fprintf(stderr, "frames drawn: %d\n", watch.frames_drawn());
  return code;
}
