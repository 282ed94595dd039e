#include "video_recording.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

extern char** environ;

namespace record {

using host::Status;

namespace {

std::vector<std::string> EncoderArguments(VideoFormat format, const std::string& output, int width, int height) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
      "-video_size", std::to_string(width) + "x" + std::to_string(height), "-framerate",
      std::to_string(platform::kRefreshHz), "-i", "pipe:0", "-an"};
  if (format == VideoFormat::WebM) {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                             "-crf", "20", "-b:v", "0", "-pix_fmt", "yuv420p", "-f", "webm"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"});
    const bool mp4 = format == VideoFormat::Mp4;
    // An MP4 written straight to a FIFO or device cannot go back for its index.
    if (mp4 && output == "pipe:1") args.insert(args.end(), {"-movflags", "frag_keyframe+empty_moov"});
    args.insert(args.end(), {"-f", mp4 ? "mp4" : "matroska"});
  }
  args.insert(args.end(), {"-y", output});
  return args;
}

// The largest pipe an unprivileged process may ask for.
size_t PipeSizeLimit() {
  size_t limit = 1 << 20;
  if (FILE* file = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    unsigned long value = 0;
    if (std::fscanf(file, "%lu", &value) == 1 && value > 0) limit = value;
    std::fclose(file);
  }
  return limit;
}

}  // namespace

VideoRecording::VideoRecording(int width, int height, VideoFormat format)
    : ClockedRecording(1000000, platform::kRefreshHz),
      width_(width),
      height_(height),
      format_(format),
      composer_(width, height),
      rgb_(static_cast<size_t>(width) * height * 3 + 1) {}

VideoRecording::~VideoRecording() {
  if (pipe_ >= 0) ::close(pipe_);
  if (encoder_ > 0) {
    ::kill(encoder_, SIGTERM);
    WaitForEncoder();
  }
}

Status VideoRecording::Open(const std::string& path) {
  if (Status status = file_.Create(path); !status.ok()) return status;
  // ffmpeg writes the file: the temporary by its name, a FIFO or device as its output.
  const bool in_place = file_.in_place();
  if (!in_place) {
    if (Status status = file_.Close(); !status.ok()) return status;
  }

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return host::CannotWrite(path, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  if (in_place) {
    posix_spawn_file_actions_adddup2(&actions, ::fileno(file_.file()), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // In a process group of its own, the terminal's Ctrl-C reaches only the intro, which
  // ends its run and then lets ffmpeg finish the file.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::vector<std::string> args =
      EncoderArguments(format_, in_place ? "pipe:1" : file_.temporary(), width_, height_);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&encoder_, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (in_place) static_cast<void>(file_.Close());  // ffmpeg has its own copy of the descriptor now
  if (spawned != 0) {
    encoder_ = -1;
    ::close(fds[1]);
    file_.Discard();
    if (spawned == ENOENT) {
      return Status::CannotWrite("record", path, "the ffmpeg program is not installed (Debian's package ffmpeg)",
                                 spawned);
    }
    return Status::CannotWrite("record", path, std::string("cannot run ffmpeg: ") + std::strerror(spawned), spawned);
  }
  pipe_ = fds[1];
  // A pipe that holds a whole frame lets the intro draw the next one while ffmpeg reads,
  // instead of the two taking turns at the default 64 KiB.
  const int wanted = static_cast<int>(std::min<size_t>(rgb_.size(), PipeSizeLimit()));
  if (wanted > 0) ::fcntl(pipe_, F_SETPIPE_SZ, wanted);  // a smaller pipe still works
  return Status::Ok();
}

void VideoRecording::Show(uint64_t moment_us) {
  if (!error_.ok() || pipe_ < 0) return;
  const platform::Picture& picture = held();
  const raster::IndexedImage& image = composer_.Compose(picture, moment_us);
  // Each pixel as 4 bytes, the next pixel's written over the fourth: one store a pixel.
  const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(*picture.dac);
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t rgb[4] = {colours[i].r, colours[i].g, colours[i].b, 0};
    std::memcpy(&palette[i], rgb, 4);
  }
  uint8_t* out = rgb_.data();
  for (const uint8_t index : image.pixels) {
    std::memcpy(out, &palette[index], 4);
    out += 3;
  }
  const size_t frame_bytes = rgb_.size() - 1;
  size_t done = 0;
  while (done < frame_bytes) {
    const ssize_t n = ::write(pipe_, rgb_.data() + done, frame_bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EPIPE;
      error_ = Status::CannotWrite("record", file_.path(),
                                   std::string("ffmpeg stopped reading (") + std::strerror(error) + ")", error);
      return;
    }
    done += static_cast<size_t>(n);
  }
}

int VideoRecording::WaitForEncoder() {
  int status = 0;
  while (::waitpid(encoder_, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  encoder_ = -1;
  return status;
}

Status VideoRecording::Finish() {
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
  if (encoder_ <= 0) {
    return error_.ok() ? Status::CannotWrite("record", file_.path(), "ffmpeg is not running") : error_;
  }
  const int status = WaitForEncoder();
  if (error_.ok() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    std::string reason = "ffmpeg failed";
    if (WIFEXITED(status)) reason += " with exit status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) reason += " on signal " + std::to_string(WTERMSIG(status));
    error_ = Status::CannotWrite("record", file_.path(), reason);
  }
  if (error_.ok()) error_ = file_.Commit();
  if (!error_.ok()) file_.Discard();
  return error_;
}

}  // namespace record
