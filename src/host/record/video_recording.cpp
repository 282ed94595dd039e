#include "video_recording.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>

#include "end_signals.h"

extern char** environ;

namespace record {

using host::Status;

namespace {

std::vector<std::string> EncoderArguments(VideoFormat format, const std::string& output, int width, int height) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
      "-video_size", std::to_string(width) + "x" + std::to_string(height), "-framerate",
      std::to_string(platform::kRefreshHz), "-i", "pipe:0", "-an"};
  const std::vector<std::string> options = EncoderOutputOptions(format, output == "pipe:1");
  args.insert(args.end(), options.begin(), options.end());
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

std::vector<std::string> EncoderOutputOptions(VideoFormat format, bool to_pipe) {
  if (format == VideoFormat::WebM) {
    return {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
            "-crf", "20", "-b:v", "0", "-pix_fmt", "yuv420p", "-f", "webm"};
  }
  std::vector<std::string> options = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"};
  const bool mp4 = format == VideoFormat::Mp4;
  // An MP4 written straight to a FIFO or device cannot go back for its index.
  if (mp4 && to_pipe) options.insert(options.end(), {"-movflags", "frag_keyframe+empty_moov"});
  options.insert(options.end(), {"-f", mp4 ? "mp4" : "matroska"});
  return options;
}

int EncoderPipeBytes(size_t frame_bytes) {
  return static_cast<int>(std::min<size_t>(frame_bytes + 1, PipeSizeLimit()));
}

VideoRecording::VideoRecording(int width, int height, present::Look look, VideoFormat format)
    : ClockedRecording(1000000, platform::kRefreshHz),
      width_(width),
      height_(height),
      format_(format),
      look_(look),
      crt_(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)),
      frame_bytes_(static_cast<size_t>(width) * height * 3) {}

VideoRecording::~VideoRecording() {
  if (pipe_ >= 0) ::close(pipe_);
  if (encoder_ > 0) EndEncoder();
  if (said_ >= 0) ::close(said_);
}

Status VideoRecording::Open(const std::string& path) {
  if (Status status = file_.Create(path); !status.ok()) return status;
  // ffmpeg writes the file: the temporary by its name in its folder, a FIFO or device as
  // its output.
  const bool in_place = file_.in_place();
  if (!in_place) {
    if (Status status = file_.Close(); !status.ok()) return status;
  }
  said_ = ::memfd_create("ffmpeg-said", MFD_CLOEXEC);
  if (said_ < 0) return host::CannotWrite(path, errno);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return host::CannotWrite(path, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  if (in_place) {
    posix_spawn_file_actions_adddup2(&actions, file_.fd(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The temporary's own short name in its folder, however long the path to it is.
    posix_spawn_file_actions_addfchdir_np(&actions, file_.folder_fd());
  }
  posix_spawn_file_actions_adddup2(&actions, said_, STDERR_FILENO);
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
      EncoderArguments(format_, in_place ? "pipe:1" : file_.temporary_name(), width_, height_);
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
    const std::string why = spawned == ENOENT ? "the ffmpeg program is not installed (Debian's package ffmpeg)"
                                              : std::string("cannot run ffmpeg: ") + std::strerror(spawned);
    return Status::CannotWrite("record", path, why, spawned).Also(file_.Discard());
  }
  pipe_ = fds[1];
  // A pipe that holds a whole frame lets the intro draw the next one while ffmpeg reads,
  // instead of the two taking turns at the default 64 KiB.
  const int wanted = EncoderPipeBytes(frame_bytes_);
  if (wanted > 0) ::fcntl(pipe_, F_SETPIPE_SZ, wanted);  // a smaller pipe still works
  MakeFrameBuffers();
  return Status::Ok();
}

void VideoRecording::MakeFrameBuffers() {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const int pipe_bytes = ::fcntl(pipe_, F_GETPIPE_SZ);
  const size_t slots = pipe_bytes > 0 ? static_cast<size_t>(pipe_bytes) / page : 16;  // a page each at most
  const size_t frame_pages = (frame_bytes_ + 1 + page - 1) / page;
  frames_.resize(slots / frame_pages + 2);
  for (auto& frame : frames_) {
    frame.reset(static_cast<uint8_t*>(std::aligned_alloc(page, frame_pages * page)));
    if (frame == nullptr) throw std::bad_alloc();
  }
}

void VideoRecording::Show(uint64_t moment_us) {
  if (write_error_ != 0 || pipe_ < 0) return;
  const platform::Picture& picture = held();
  const std::array<raster::Rgb, 256> colours = raster::PaletteRgb(*picture.dac);
  uint8_t* const frame = frames_[next_frame_].get();
  next_frame_ = (next_frame_ + 1) % frames_.size();
  if (look_ == present::Look::Crt) {
    crt_.Paint(rasterizer_.Dots(picture, moment_us), colours, width_, height_, present::kRgbBytes, frame,
               static_cast<size_t>(width_) * 3);
  } else {
    const raster::IndexedImage& image = rasterizer_.At(picture, moment_us, width_, height_);
    // Each pixel as 4 bytes, the next pixel's written over the fourth: one store a pixel.
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t rgb[4] = {colours[i].r, colours[i].g, colours[i].b, 0};
      std::memcpy(&palette[i], rgb, 4);
    }
    uint8_t* out = frame;
    for (const uint8_t index : image.pixels) {
      std::memcpy(out, &palette[index], 4);
      out += 3;
    }
  }
  size_t done = 0;
  while (done < frame_bytes_) {
    // An ffmpeg that stopped reading does not hold the run up: a signal ends the write
    // it waits in, whole (EINTR) or part done.
    host::EndRunOnSignal();
    ssize_t n = 0;
    if (by_reference_) {
      iovec rest{frame + done, frame_bytes_ - done};
      n = ::vmsplice(pipe_, &rest, 1, 0);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        by_reference_ = false;
        continue;
      }
    } else {
      n = ::write(pipe_, frame + done, frame_bytes_ - done);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_error_ = n < 0 ? errno : EPIPE;  // told once ffmpeg has said why
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void VideoRecording::EndEncoder() {
  ::kill(encoder_, SIGKILL);  // its file is not wanted
  while (::waitpid(encoder_, nullptr, 0) < 0 && errno == EINTR) {
  }
  encoder_ = -1;
}

int VideoRecording::WaitForEncoder() {
  int status = 0;
  while (::waitpid(encoder_, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
    if (host::PendingEndSignal() != 0) {
      EndEncoder();
      return -1;
    }
  }
  encoder_ = -1;
  return status;
}

std::string VideoRecording::EncoderSaid() const {
  // The whole of its last line, however long (a line of more than this is no message).
  constexpr off_t kMost = 1 << 20;
  struct stat info {};
  if (said_ < 0 || ::fstat(said_, &info) != 0) return "";
  const off_t from = std::max<off_t>(0, info.st_size - kMost);
  std::string tail(static_cast<size_t>(info.st_size - from), '\0');
  const ssize_t n = ::pread(said_, tail.data(), tail.size(), from);
  if (n <= 0) return "";
  std::string_view text(tail.data(), static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::string line(text.substr(text.find_last_of("\r\n") + 1));
  // ffmpeg knows the file by its temporary name, the user by theirs; and the line is
  // shown quoted, as a name would be, since it may hold anything.
  const std::string& temporary = file_.temporary_name();
  for (size_t at; !temporary.empty() && (at = line.find(temporary)) != line.npos;) {
    line.replace(at, temporary.size(), file_.path());
  }
  return host::Quoted(line);
}

Status VideoRecording::Finish(host::OutputCommit& commit) {
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
  if (encoder_ <= 0) return Status::CannotWrite("record", file_.path(), "ffmpeg is not running");
  const int status = WaitForEncoder();
  if (status == -1 && host::PendingEndSignal() != 0) {
    return Status::CannotWrite("record", file_.path(), "a signal ended the run before ffmpeg finished", EINTR)
        .Also(file_.Discard());
  }
  if (write_error_ == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (Status closed = file_.Close(); !closed.ok()) return closed;
    commit.Add(std::move(file_));
    return Status::Ok();
  }
  std::string why = EncoderSaid();
  const Status discarded = file_.Discard();
  if (!why.empty()) {
    why = "stopped: " + why;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    why = "failed with exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    why = "failed on signal " + std::to_string(WTERMSIG(status));
  } else {
    why = "stopped reading (" + std::string(std::strerror(write_error_ != 0 ? write_error_ : EPIPE)) + ")";
  }
  return Status::CannotWrite("record", file_.path(), "ffmpeg " + why, write_error_).Also(discarded);
}

}  // namespace record
