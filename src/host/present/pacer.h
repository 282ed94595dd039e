// When a screen draws: one rule for the window, the terminal, the page and the recordings.
//
// Each picture stands from its time until the next one's. At each of its moments a screen
// draws the picture that stands then, as it shows at that moment (the text's blink and
// cursor phases), unless it shows just that already; a picture that stands at none of the
// screen's moments is skipped. The screens differ only in their moments:
//   - a recording's are its clock's, one every frame of its file (MomentClock), and it
//     draws at every one, changed or not;
//   - the page's are the browser's animation frames;
//   - the window's and the terminal's are on the virtual clock in real time
//     (RealTimePacer): a picture's moment is its time, when it comes within a refresh of
//     it; one that comes later is held while the machine runs on to the next picture, and
//     drawn then if it still stands. While they wait, the picture is drawn again when it
//     blinks or the screen lost it.
// A screen that is not ready (a terminal still taking the last picture) lets a moment
// pass; a picture it must see (MustDraw) is drawn before the next replaces it, late.
#pragma once

#include <chrono>
#include <cstdint>

#include "pc_watch.h"
#include "picture_copy.h"
#include "vga_raster.h"

namespace present {

inline constexpr uint64_t kNever = raster::kNever;

// What a screen does for the pacer.
class Screen {
 public:
  // Whether it can draw now.
  virtual bool Ready() { return true; }
  // Draws `picture` as it shows at virtual time `time_us`.
  virtual void Draw(const platform::Picture& picture, uint64_t time_us) = 0;

 protected:
  ~Screen() = default;
};

// The picture standing on a screen, and what the screen last drew of it.
class Pacer {
 public:
  enum class Draws { Changes, EveryMoment };

  explicit Pacer(Screen& screen, Draws draws = Draws::Changes) : screen_(screen), draws_(draws) {}

  // `picture` stands from its time on, in place of the one before (skipped if it was
  // never drawn). `must_draw`: it is owed to the screen until drawn.
  void Hold(const platform::Picture& picture, bool must_draw = false);
  // A moment of the screen's, at virtual time `time_us` (not before the standing
  // picture's): draws that picture as it shows then when the screen is ready and does not
  // show it so already. Whether it drew.
  bool Moment(uint64_t time_us);
  // Whether the screen shows the standing picture as it shows at `time_us` (or there is
  // none to show).
  bool Shows(uint64_t time_us) const;
  // The first virtual time after `time_us` at which the standing picture shows otherwise
  // with nothing new (its cursor or characters blink); kNever when never.
  uint64_t NextChange(uint64_t time_us) const;
  // The screen no longer shows what it drew (resized, uncovered, written over).
  void Lost() { drawn_ = false; }
  // No picture stands (a run starts again).
  void Clear() {
    standing_ = host::PictureCopy();
    drawn_ = must_draw_ = false;
  }
  // The standing picture is owed to the screen and not drawn yet.
  bool Owed() const { return must_draw_ && !drawn_ && !standing_.empty(); }

  bool empty() const { return standing_.empty(); }
  const platform::Picture& picture() const { return standing_.picture(); }
  uint64_t time_us() const { return standing_.time_us(); }

 private:
  Screen& screen_;
  Draws draws_;
  host::PictureCopy standing_;
  raster::Blinking blinking_;
  raster::Phases drawn_phases_;
  bool drawn_ = false, must_draw_ = false;
};

// The moments of a recording's clock: moment k is at k * numerator / denominator
// microseconds.
class MomentClock {
 public:
  MomentClock(uint64_t numerator_us, uint64_t denominator) : numerator_(numerator_us), denominator_(denominator) {}
  uint64_t Moment(uint64_t k) const { return k * numerator_ / denominator_; }
  // Calls at(moment) for every moment before `time_us` not come yet.
  template <typename At>
  void RunUntil(uint64_t time_us, At&& at) {
    while (Moment(next_) < time_us) at(Moment(next_++));
  }
  uint64_t moments_come() const { return next_; }

 private:
  uint64_t numerator_, denominator_;
  uint64_t next_ = 0;
};

// A screen in front of someone, on the virtual clock in real time.
class LiveScreen : public Screen {
 public:
  using Clock = std::chrono::steady_clock;
  // Sleeps until `until` at most (not at all once it has passed), then sees to what came
  // meanwhile (a window's events, a terminal's signals). May return sooner.
  virtual void Wait(Clock::time_point until) = 0;
  // The time on the clock Wait sleeps by.
  virtual Clock::time_point Now() { return Clock::now(); }
  // Whether it must see `picture`, late if need be.
  virtual bool MustDraw(const platform::Picture&) { return false; }

 protected:
  ~LiveScreen() = default;
};

// The pacer on the virtual clock in real time, scaled by the speed. The first picture
// starts the clock and is never late.
class RealTimePacer {
 public:
  using Clock = LiveScreen::Clock;

  // `display_frame_us`: for a screen that shows every frame of the show, one per refresh
  // of its monitor (--pace display), that refresh; the clock then waits for the monitor,
  // and a host too slow for it slows the show instead of skipping. 0: the VGA's pace.
  RealTimePacer(LiveScreen& screen, double speed, double display_frame_us = 0)
      : screen_(screen), pacer_(screen), speed_(speed), display_frame_us_(display_frame_us) {}

  // Until `picture` is due, the picture before it stands; then it does.
  void OnPicture(const platform::Picture& picture);
  // Until the end at `time_us`, the last picture stands; then it is drawn as it shows at
  // the end if it is not already (nothing comes after it to skip it for).
  void OnExit(uint64_t time_us);
  // A moment now: the standing picture drawn if it needs to be (the window's wait for a
  // key after the run).
  void Refresh();
  void Lost() { pacer_.Lost(); }
  // Real time stood still since the pacer last looked at it (the process was stopped):
  // the virtual clock goes on from there.
  void Resume() { Restart(looked_us_); }

 private:
  // The moments while the clock has not reached the time of `time_us`.
  void Until(uint64_t time_us);
  bool DrawAt(uint64_t time_us);
  // The clock's own time, which runs ahead of the emulated one under --pace display.
  uint64_t ClockNow();
  uint64_t Due(uint64_t time_us) const;
  uint64_t Emulated(uint64_t clock_us) const;
  Clock::duration RealSpan(uint64_t clock_us) const;
  void Restart(uint64_t clock_us);

  LiveScreen& screen_;
  Pacer pacer_;
  double speed_, display_frame_us_;
  bool started_ = false;
  bool paced_ = false;      // the standing picture's frame has had its monitor refresh
  Clock::time_point start_;
  double shift_us_ = 0;     // the clock's time minus the emulated time (--pace display)
  uint64_t looked_us_ = 0;  // the clock's time when last read
};

}  // namespace present
