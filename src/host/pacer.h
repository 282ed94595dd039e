// Follows the emulated clock in real time, scaled by --speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace host {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(double speed = 1.0) : speed_(speed), start_(Clock::now()) {}

  // Restarts real time at virtual time `virtual_us` (after a pause, a suspend).
  void Restart(uint64_t virtual_us) {
    start_ = Clock::now() - RealFor(virtual_us);
  }
  // Sleeps until real time reaches virtual time `virtual_us`.
  void WaitUntil(uint64_t virtual_us) const { std::this_thread::sleep_until(start_ + RealFor(virtual_us)); }
  // How far real time is past virtual time `virtual_us`, in real microseconds (0 if not).
  int64_t LateByUs(uint64_t virtual_us) const {
    const auto late = Clock::now() - (start_ + RealFor(virtual_us));
    return late.count() > 0 ? std::chrono::duration_cast<std::chrono::microseconds>(late).count() : 0;
  }
  double speed() const { return speed_; }

 private:
  Clock::duration RealFor(uint64_t virtual_us) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::micro>(static_cast<double>(virtual_us) / speed_));
  }

  double speed_;
  Clock::time_point start_;
};

}  // namespace host
