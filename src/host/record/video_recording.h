// --record FILE.mp4, FILE.webm, FILE.mkv: every picture at exactly 70 frames per second,
// as the look asks (sharp dots, or the CRT look drawn on the CPU, threads sharing the rows),
// encoded by the ffmpeg program, run as a child process fed raw RGB frames on a pipe.
// What ffmpeg says goes to a file of ours, so that a failure can be told in its words.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "crt.h"
#include "recording.h"
#include "vga_raster.h"

namespace record {

// The container and codec: H.264 in MP4 and Matroska, VP9 in WebM.
enum class VideoFormat { Mp4, WebM, Matroska };

// What ffmpeg is told of the video it makes of the frames: the codec, its settings and
// the container; `to_pipe` when it writes to its standard output (a FIFO or device).
std::vector<std::string> EncoderOutputOptions(VideoFormat format, bool to_pipe);

// The size asked for the pipe that feeds ffmpeg frames of `frame_bytes`: one that holds a
// whole frame and a byte to spare, as far as an unprivileged process may ask.
int EncoderPipeBytes(size_t frame_bytes);

class VideoRecording final : public ClockedRecording {
 public:
  VideoRecording(int width, int height, present::Look look, VideoFormat format);
  ~VideoRecording() override;  // ends ffmpeg if the run ended early

  // Before the run: starts ffmpeg writing beside `path`. Failures name the path, or say
  // that ffmpeg is not installed.
  host::Status Open(const std::string& path);
  host::Status Finish(host::OutputCommit& commit) override;

 private:
  void Show(uint64_t moment_us) override;
  // Waits for ffmpeg to end; an end signal meanwhile ends it at once. Its wait status,
  // or -1 when it was ended so.
  int WaitForEncoder();
  // Ends ffmpeg at once, even when it is stopped, and waits for it.
  void EndEncoder();
  // ffmpeg's last line of complaint, or "".
  std::string EncoderSaid() const;

  int width_, height_;
  VideoFormat format_;
  host::AtomicFile file_;
  int pipe_ = -1;  // ffmpeg's standard input
  pid_t encoder_ = -1;
  int said_ = -1;        // ffmpeg's standard error
  int write_error_ = 0;  // why ffmpeg took no more frames
  present::Look look_;
  present::CrtPainter crt_;
  raster::Rasterizer rasterizer_;
  // The frames are handed to the pipe by reference (vmsplice), not copied into it: ffmpeg
  // reads them out of these buffers. A buffer is drawn into again only once the pipe can
  // no longer hold any of it: there are as many as the pipe holds frames, and two more.
  // Each is whole pages, one frame at 3 bytes a pixel and a byte to spare.
  void MakeFrameBuffers();
  struct Free {
    void operator()(uint8_t* memory) const { std::free(memory); }
  };
  size_t frame_bytes_;
  std::vector<std::unique_ptr<uint8_t[], Free>> frames_;
  size_t next_frame_ = 0;
  bool by_reference_ = true;  // until the pipe refuses it: then copied in
};

}  // namespace record
