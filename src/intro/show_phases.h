// The show as data: its seven phases, each with how it starts, what each of its frames
// does before it is drawn, what it draws and what ends it. IntroSequence::Show walks the
// table with a ShowState; the compiler walks it too, to count the show's frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "logo_motion.h"

namespace intro {

enum class PhaseStart : uint8_t {
  Count,  // the frame counter := 0
  Zoom,   // the zoom := 1.0, the frame counter := 0
  Hold,   // the logo's box := kHoldBox, the frame counter := 0
  Bounce, // the bounce starts on its first leg, from the box where the hold left it
};

// Done at the top of each frame.
enum class PhaseUpdate : uint8_t {
  Count,           // the frame counter += 1
  CountAndZoomIn,  // the frame counter += 1; a zoom-in step in every third frame
  CountAndZoomOut, // the frame counter += 1; a zoom-out step in every third frame
  Bounce,          // BounceStep
};

enum class PhaseDraw : uint8_t {
  Plasma,        // the plasma alone
  LogoFromZoom,  // and the logo in LogoBoxFromZoom of the zoom
  LogoBox,       // and the logo in the box that LogoMotion moves
};

// Tested after each frame has been presented: every phase draws at least one frame.
enum class PhaseEnd : uint8_t {
  AfterFrames,  // the frame counter has reached `frames`
  ZoomAtLeast,  // the zoom >= `zoom`
  ZoomAtMost,   // the zoom <= `zoom`
  BounceDone,   // the bounce has come to BounceLeg::Done
};

struct ShowPhase {
  char letter;
  PhaseStart start;
  PhaseUpdate update;
  PhaseDraw draw;
  PhaseEnd end;
  int16_t frames = 0;  // for AfterFrames
  double zoom = 0.0;   // for ZoomAtLeast and ZoomAtMost
};

inline constexpr std::array<ShowPhase, 7> kShowPhases = {{
    {'A', PhaseStart::Count, PhaseUpdate::Count, PhaseDraw::Plasma, PhaseEnd::AfterFrames, 100},
    {'B', PhaseStart::Zoom, PhaseUpdate::CountAndZoomIn, PhaseDraw::LogoFromZoom, PhaseEnd::ZoomAtLeast, 0, 30.0},
    {'C', PhaseStart::Hold, PhaseUpdate::Count, PhaseDraw::LogoBox, PhaseEnd::AfterFrames, 200},
    {'D', PhaseStart::Bounce, PhaseUpdate::Bounce, PhaseDraw::LogoBox, PhaseEnd::BounceDone},
    // The zoom-out goes on from the zoom that the zoom-in left.
    {'E', PhaseStart::Count, PhaseUpdate::CountAndZoomOut, PhaseDraw::LogoFromZoom, PhaseEnd::ZoomAtMost, 0, 1.0},
    {'F', PhaseStart::Count, PhaseUpdate::Count, PhaseDraw::Plasma, PhaseEnd::AfterFrames, 90},
    {'G', PhaseStart::Count, PhaseUpdate::Count, PhaseDraw::Plasma, PhaseEnd::AfterFrames, 300},
}};

// Where the show stands between frames, without the drawing: the frame counter of the
// phase and the logo's motion.
class ShowState {
 public:
  constexpr void Start(const ShowPhase& phase) {
    switch (phase.start) {
      case PhaseStart::Count: break;
      case PhaseStart::Zoom: motion_.StartZoom(); break;
      case PhaseStart::Hold: motion_.StartHold(); break;
      case PhaseStart::Bounce: motion_.StartBounce(); return;  // counts no frames
    }
    frame_count_ = 0;
  }

  constexpr void Update(const ShowPhase& phase) {
    if (phase.update == PhaseUpdate::Bounce) {
      motion_.BounceStep();
      return;
    }
    ++frame_count_;
    if (frame_count_ % 3 != 0) return;
    if (phase.update == PhaseUpdate::CountAndZoomIn) motion_.ZoomInStep();
    if (phase.update == PhaseUpdate::CountAndZoomOut) motion_.ZoomOutStep();
  }

  // The box this frame draws the logo into; none for the plasma alone.
  constexpr std::optional<Box> Logo(const ShowPhase& phase) const {
    switch (phase.draw) {
      case PhaseDraw::Plasma: return std::nullopt;
      case PhaseDraw::LogoFromZoom: return LogoBoxFromZoom(motion_.zoom());
      case PhaseDraw::LogoBox: return motion_.logo_box();
    }
    return std::nullopt;
  }

  constexpr bool Ended(const ShowPhase& phase) const {
    switch (phase.end) {
      case PhaseEnd::AfterFrames: return frame_count_ >= phase.frames;
      case PhaseEnd::ZoomAtLeast: return motion_.zoom() >= phase.zoom;
      case PhaseEnd::ZoomAtMost: return motion_.zoom() <= phase.zoom;
      case PhaseEnd::BounceDone: return motion_.leg() == BounceLeg::Done;
    }
    return true;
  }

 private:
  LogoMotion motion_;
  int16_t frame_count_ = 0;
};

// The frames of each phase, from walking the table as the show does.
constexpr std::array<uint32_t, kShowPhases.size()> CountPhaseFrames() {
  std::array<uint32_t, kShowPhases.size()> frames{};
  ShowState state;
  for (size_t i = 0; i < kShowPhases.size(); ++i) {
    state.Start(kShowPhases[i]);
    do {
      state.Update(kShowPhases[i]);
      ++frames[i];
    } while (!state.Ended(kShowPhases[i]));
  }
  return frames;
}

inline constexpr std::array<uint32_t, kShowPhases.size()> kPhaseFrames = CountPhaseFrames();

inline constexpr uint32_t kShowFrames = [] {
  uint32_t total = 0;
  for (const uint32_t frames : kPhaseFrames) total += frames;
  return total;
}();

static_assert(kShowFrames == 1127, "the show has changed length");

}  // namespace intro
