#include "pacer.h"

#include <algorithm>

namespace present {
namespace {

constexpr double kRefreshUs = 1e6 / platform::kRefreshHz;
// How long a screen that is not ready is given before it is asked again.
constexpr auto kReadyPoll = std::chrono::milliseconds(1);

// `us` rounded to the nearest microsecond, halves away from zero, and 0 below zero: as
// std::round does it, which would load the maths library into every run.
uint64_t RoundedMicroseconds(double us) {
  if (!(us > 0)) return 0;
  uint64_t whole = static_cast<uint64_t>(us);
  if (us - static_cast<double>(whole) >= 0.5) ++whole;
  return whole;
}

}  // namespace

// ---- Pacer ----------------------------------------------------------------------------

void Pacer::Hold(const platform::Picture& picture, bool must_draw) {
  standing_.Hold(picture);
  blinking_ = raster::WhatBlinks(picture);
  drawn_ = false;
  must_draw_ = must_draw;
}

bool Pacer::Shows(uint64_t time_us) const {
  return standing_.empty() || (drawn_ && raster::PhasesAt(blinking_, time_us) == drawn_phases_);
}

bool Pacer::Moment(uint64_t time_us) {
  if (standing_.empty() || (draws_ == Draws::Changes && Shows(time_us)) || !screen_.Ready()) return false;
  const raster::Phases phases = raster::PhasesAt(blinking_, time_us);
  screen_.Draw(standing_.picture(), time_us);
  drawn_ = true;
  drawn_phases_ = phases;
  return true;
}

uint64_t Pacer::NextChange(uint64_t time_us) const {
  return standing_.empty() ? kNever : raster::NextPhaseChange(blinking_, time_us);
}

// ---- RealTimePacer --------------------------------------------------------------------

void RealTimePacer::OnPicture(const platform::Picture& picture) {
  const bool first = !started_;
  if (first) {
    started_ = true;
    Restart(Due(picture.time_us));
  }
  Until(picture.time_us);
  while (pacer_.Owed()) {
    if (!DrawAt(pacer_.time_us())) screen_.Wait(screen_.Now() + kReadyPoll);
  }
  const bool must_draw = (display_frame_us_ > 0 && picture.presented) || screen_.MustDraw(picture);
  pacer_.Hold(picture, must_draw);
  paced_ = false;
  // More than a refresh late, the next picture is likely due already: the machine runs on
  // to it first, and this one is drawn then if it still stands.
  const bool in_time = static_cast<double>(ClockNow()) - static_cast<double>(Due(picture.time_us)) <= kRefreshUs;
  if (first || must_draw || in_time) DrawAt(picture.time_us);
}

void RealTimePacer::OnExit(uint64_t time_us) {
  if (!started_) return;
  Until(time_us);
  const uint64_t end = std::max(time_us, pacer_.time_us());
  while (!pacer_.Shows(end) && !DrawAt(end)) screen_.Wait(screen_.Now() + kReadyPoll);
}

void RealTimePacer::Refresh() {
  if (started_) DrawAt(std::max(Emulated(ClockNow()), pacer_.time_us()));
}

void RealTimePacer::Until(uint64_t time_us) {
  for (Clock::time_point sleep = screen_.Now();;) {
    screen_.Wait(sleep);
    const uint64_t now = ClockNow(), due = Due(time_us);
    if (now >= due) return;
    const uint64_t moment = pacer_.empty() ? 0 : std::max(Emulated(now), pacer_.time_us());
    if (DrawAt(moment)) {
      sleep = screen_.Now();
      continue;
    }
    const uint64_t change = pacer_.NextChange(moment);
    sleep = start_ + RealSpan(change == kNever ? due : std::min(due, Due(change)));
  }
}

bool RealTimePacer::DrawAt(uint64_t time_us) {
  if (!pacer_.Moment(time_us)) return false;
  if (display_frame_us_ > 0 && pacer_.picture().presented && !paced_) {
    paced_ = true;
    // One frame of the show per refresh of the monitor: the pictures after it are due a
    // refresh of the monitor later, not of the VGA.
    const uint64_t due = Due(pacer_.time_us());
    shift_us_ += display_frame_us_ - kRefreshUs;
    if (static_cast<double>(ClockNow()) - static_cast<double>(due) > display_frame_us_) Restart(due);
  }
  return true;
}

uint64_t RealTimePacer::ClockNow() {
  const double us = std::chrono::duration<double, std::micro>(screen_.Now() - start_).count() * speed_;
  looked_us_ = us > 0 ? static_cast<uint64_t>(us) : 0;
  return looked_us_;
}

uint64_t RealTimePacer::Due(uint64_t time_us) const {
  return RoundedMicroseconds(static_cast<double>(time_us) + shift_us_);
}

uint64_t RealTimePacer::Emulated(uint64_t clock_us) const {
  return RoundedMicroseconds(static_cast<double>(clock_us) - shift_us_);
}

RealTimePacer::Clock::duration RealTimePacer::RealSpan(uint64_t clock_us) const {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::micro>(static_cast<double>(clock_us) / speed_));
}

void RealTimePacer::Restart(uint64_t clock_us) {
  start_ = screen_.Now() - RealSpan(clock_us);
  looked_us_ = clock_us;
}

}  // namespace present
