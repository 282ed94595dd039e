// What a run is to record: the recordings (--record), their picture size, and the shots
// (--shot), as the program hands them to the recorder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "look.h"

namespace record {

// One frame of the show in a PNG.
struct Shot {
  uint32_t frame = 0;         // of the show, from 1
  std::string path;           // a .png file
  int width = 0, height = 0;  // its picture's size; 0: the frame's own 320x200 dots
};

struct RecordingPlan {
  std::vector<std::string> paths;  // each FILE.gif, FILE.mp4/.webm/.mkv, or DIR/
  int width = 640, height = 480;   // of every recording's picture
  present::Look look = present::Look::Sharp;  // of the recordings and the shots that have a size
  std::vector<Shot> shots;
  // A progress bar on standard error, when that is a terminal, out of this many frames;
  // 0 for none.
  uint32_t progress_frames = 0;
};

}  // namespace record
