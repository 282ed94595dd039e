/*
 * Writes each picture as a PNG through a bounded queue between the caller's thread and a pool of
 * workers. OnPicture numbers the picture, creates its file, draws it at its own size and queues
 * it; Work scales, encodes and closes it. The queue, closing_ and error_ are shared under mutex_,
 * while files_ and timing_ belong to the caller's thread alone. Finish joins the workers before it
 * reads the outcome, then hands over the whole folder or discards it.
 */
#include "png_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "png_writer.h"

namespace record {

using host::Status;

namespace {

constexpr char kTiming[] = "timing.txt";

std::string FileName(size_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%06zu.png", number);
  return name;
}

}  // namespace

PngDirectoryRecording::PngDirectoryRecording(int width, int height, present::Look look, unsigned workers)
    : width_(width), height_(height), look_(look) {
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one worker.
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  // Bounds the memory held by waiting pictures: 8 workers allow 16 in the queue, besides those
  // being written.
  most_jobs_ = 2 * workers;
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

PngDirectoryRecording::~PngDirectoryRecording() { StopWorkers(); }

Status PngDirectoryRecording::Open(const std::string& directory) {
  if (Status status = LoadPngWriter(); !status.ok()) return status;
  directory_ = directory;
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  return folder_.Create(directory_);
}

// The caller holds mutex_. A lower-numbered file can fail after a higher one, as workers finish in
// no fixed order: with 7 kept, a failure of 5 replaces it and one of 9 is ignored.
void PngDirectoryRecording::Fail(size_t number, Status status) {
  if (status.ok() || (!error_.ok() && error_number_ < number)) return;
  error_ = std::move(status);
  error_number_ = number;
}

void PngDirectoryRecording::OnPicture(const platform::Picture& picture) {
  Job job;
  job.number = ++files_;
  const std::string name = FileName(job.number);
  job.shown = directory_ + name;
  {
    std::unique_lock lock(mutex_);
    // Holds the run back while the queue is full. The room found here is still there at the push
    // below, because only this method adds jobs and workers only remove them.
    room_.wait(lock, [&] { return jobs_.size() < most_jobs_; });
    if (!error_.ok()) return;
  }
  job.file = folder_.CreateInside(name);
  if (job.file == nullptr) {
    const std::lock_guard lock(mutex_);
    Fail(job.number, host::CannotWrite(job.shown, errno));
    return;
  }
  raster::Rasterize(picture, picture.time_us, job.native);  // each picture at its own time
  job.dac = *picture.dac;
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  job_ready_.notify_one();

  // Milliseconds with three decimals: 1234567 us gives 1234.567. The zero padding keeps 5 us as
  // 0.005.
  char line[48];
  std::snprintf(line, sizeof line, "%s %llu.%03llu\n", name.c_str(),
                static_cast<unsigned long long>(picture.time_us / 1000),
                static_cast<unsigned long long>(picture.time_us % 1000));
  timing_ += line;
}

void PngDirectoryRecording::Work() {
  raster::Rasterizer rasterizer;
  present::CrtPainter crt;  // one thread: the workers share the processors
  std::vector<uint8_t> rgb;
  PngWriter writer;
  PngOptions options;
  options.compression = 3;  // most of the size for much less of the time
  options.rows_repeat = true;
  PngOptions crt_options;  // the CRT look's rows never repeat
  crt_options.compression = options.compression;
  for (;;) {
    Job job;
    bool skip = false;
    {
      std::unique_lock lock(mutex_);
      job_ready_.wait(lock, [&] { return !jobs_.empty() || closing_; });
      // Reached with an empty queue only when closing, so jobs already queued are dealt with
      // before a worker leaves.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      skip = !error_.ok();  // the folder is not kept: the rest need not be written
    }
    room_.notify_one();
    Status status;
    if (!skip && look_ == present::Look::Crt) {
      rgb.resize(static_cast<size_t>(width_) * height_ * 3);
      crt.Paint(job.native, raster::PaletteRgb(job.dac), width_, height_, present::kRgbBytes, rgb.data(),
                static_cast<size_t>(width_) * 3);
      status = writer.WriteRgb(job.file, job.shown, width_, height_, rgb.data(), crt_options);
    } else if (!skip) {
      status = writer.Write(job.file, job.shown, rasterizer.Sized(job.native, width_, height_), job.dac, options);
    }
    // Skipped jobs come here too, as their files were opened by OnPicture and must still be
    // closed. A failed write is reported in preference to a failed close.
    const Status closed = host::CloseWritten(job.file, job.shown);
    if (status.ok()) status = closed;
    if (!status.ok()) {
      const std::lock_guard lock(mutex_);
      Fail(job.number, std::move(status));
    }
  }
}

// Runs from both Finish and the destructor; the second time workers_ is empty and nothing is
// joined.
void PngDirectoryRecording::StopWorkers() {
  {
    // Set under the lock, so that a worker between testing its condition and going to sleep cannot
    // miss the notification.
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  job_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

Status PngDirectoryRecording::Finish(host::OutputCommit& commit) {
  // After the join no other thread is left, so error_ is used below without the lock.
  StopWorkers();
  if (error_.ok() && files_ == 0) {
    error_ = Status::CannotWrite("nothing was shown to record in " + host::Quoted(directory_));
  }
  if (error_.ok()) {
    FILE* timing = folder_.CreateInside(kTiming);
    if (timing == nullptr) {
      error_ = host::CannotWrite(directory_ + kTiming, errno);
    } else {
      std::fwrite(timing_.data(), 1, timing_.size(), timing);  // a failed write shows in the close
      error_ = host::CloseWritten(timing, directory_ + kTiming);
    }
  }
  if (error_.ok()) commit.Add(std::move(folder_));
  else error_.Also(folder_.Discard());
  return error_;
}

}  // namespace record
