// A fresh emulated PC for each test, with standard output captured.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "pc_services.h"

namespace testing_pc {

// Records every write DOS hands the host; can refuse or cut writes short.
class CaptureOutput final : public platform::HostOutput {
 public:
  long Write(const uint8_t* data, size_t size) override {
    if (fail_with != 0) return -fail_with;
    const size_t n = limit < size ? limit : size;
    limit -= n;
    if (n == 0) return -28;  // ENOSPC
    writes.emplace_back(reinterpret_cast<const char*>(data), n);
    return static_cast<long>(n);
  }
  std::string All() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }

  std::vector<std::string> writes;
  size_t limit = SIZE_MAX;  // bytes accepted before the disk is full
  int fail_with = 0;        // errno to refuse every write with
};

inline platform::PcSetup MachineSetup(platform::StdoutKind kind, CaptureOutput* output,
                               std::string_view command = "INTRO") {
  platform::PcSetup setup = platform::PromptScreen(command);
  setup.stdout_kind = kind;
  setup.stdout_sink = output;
  return setup;
}

// Writes `text` to handle 1 from inside a running program.
inline void DosWrite(platform::Pc& pc, const char* text) {
  const platform::FarPtr at = pc.Program().data;
  const auto n = static_cast<uint16_t>(std::strlen(text));
  std::memcpy(pc.Memory(at), text, n);
  platform::WriteHandle(pc, platform::kStandardOutput, at, n);
}

// Collects every picture the machine shows.
class Recorder final : public platform::PcObserver {
 public:
  void OnPicture(const platform::Picture& p) override {
    if (on_picture) on_picture(p);
    if (p.presented) notes.emplace_back(p.note);
    times.push_back(p.time_us);
  }
  void OnExit(int code, uint64_t time_us) override {
    exit_code = code;
    exit_time_us = time_us;
  }
  std::function<void(const platform::Picture&)> on_picture;
  std::vector<std::string> notes;
  std::vector<uint64_t> times;
  int exit_code = -1;
  uint64_t exit_time_us = 0;
};

}  // namespace testing_pc
