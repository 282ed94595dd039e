#include "window_display.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "end_signals.h"
#include "window.h"

namespace host {
namespace {

constexpr double kVgaFrameUs = 1e6 / platform::kRefreshHz;
// While it waits, the window looks at its events this often (real microseconds).
constexpr double kEventSliceUs = 10000;

// Set by SIGINT from the host's terminal while the final screen waits for a key.
std::atomic<bool> g_interrupted{false};
void OnInterruptWhileWaiting(int) { g_interrupted.store(true); }

bool IsModifierOrLock(SDL_Keycode key) {
  switch (key) {
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

bool IsFullScreenToggle(const SDL_Keysym& key) {
  if (key.sym == SDLK_F11) return true;
  return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
}

}  // namespace

bool WindowAvailable() {
  if (!SdlScreen::OpenVideo().ok()) return false;
  SdlScreen::CloseVideo();
  return true;
}

Status OpenWindow(const DisplaySettings& settings, int width, int height, std::unique_ptr<WindowDisplay>& display) {
  display.reset();
  std::unique_ptr<SdlScreen> screen;
  if (Status status = SdlScreen::Open(INTRO_PROGRAM, width, height, screen); !status.ok()) return status;
  display = std::make_unique<WindowDisplay>(std::move(screen), settings);
  return Status::Ok();
}

Status OpenWindowDisplay(const DisplaySettings& settings, std::unique_ptr<Display>& display) {
  std::unique_ptr<WindowDisplay> window;
  Status status = OpenWindow(settings, 0, 0, window);
  display = std::move(window);
  return status;
}

// ---- The display ----------------------------------------------------------------------

WindowDisplay::WindowDisplay(std::unique_ptr<SdlScreen> screen, const DisplaySettings& settings)
    : screen_(std::move(screen)),
      pacer_(settings.speed),
      pace_(settings.pace),
      speed_(settings.speed),
      display_frame_us_(1e6 / screen_->RefreshHz()) {}

void WindowDisplay::Attach(platform::Keyboard& keyboard) {
  keyboard_ = &keyboard;
  screen_->Show();
}

uint64_t WindowDisplay::Due(uint64_t time_us) const {
  return static_cast<uint64_t>(std::max(0.0, std::round(static_cast<double>(time_us) + shift_us_)));
}

uint64_t WindowDisplay::EmulatedTime(uint64_t pacer_us) const {
  return static_cast<uint64_t>(std::max(0.0, std::round(static_cast<double>(pacer_us) - shift_us_)));
}

uint64_t WindowDisplay::PacerNow() const {
  return anchor_us_ + static_cast<uint64_t>(std::llround(static_cast<double>(pacer_.LateByUs(anchor_us_)) * speed_));
}

void WindowDisplay::OnPicture(const platform::Picture& picture) {
  const bool first = !started_;  // it starts the clock: never late
  if (!started_) {
    started_ = true;
    anchor_us_ = Due(picture.time_us);
    pacer_.Restart(anchor_us_);
  }
  const uint64_t due = Due(picture.time_us);
  HoldUntil(due);
  shown_.Hold(picture);
  dirty_ = true;

  if (pace_ == Pace::Display && picture.presented) {
    // One emulated frame per refresh of the monitor: every frame is shown, and a host
    // too slow for the monitor's rate slows the show down instead of skipping.
    Draw(picture.time_us);
    shift_us_ += display_frame_us_ - kVgaFrameUs;
    if (static_cast<double>(pacer_.LateByUs(due)) > display_frame_us_ / speed_) {
      anchor_us_ = due;
      pacer_.Restart(due);
    }
    return;
  }
  // Behind by more than a frame: skip this one, the clock keeps its pace.
  if (first || static_cast<double>(pacer_.LateByUs(due)) <= kVgaFrameUs / speed_) Draw(picture.time_us);
}

void WindowDisplay::HoldUntil(uint64_t due_us) {
  for (;;) {
    if (HandleEvents() == UserDid::Closed) Abort();
    const uint64_t now = PacerNow();
    if (now >= due_us) return;
    Refresh(now);
    const auto slice = static_cast<uint64_t>(kEventSliceUs * speed_);
    pacer_.WaitUntil(std::min(due_us, PacerNow() + std::max<uint64_t>(slice, 1)));
  }
}

void WindowDisplay::Refresh(uint64_t pacer_now_us) {
  if (shown_.empty()) return;
  const uint64_t time_us = std::max(EmulatedTime(pacer_now_us), shown_.time_us());
  const bool blinking = shown_.picture().mode == platform::VideoMode::Text80x25 &&
                        (raster::BlinkPhaseOn(time_us) != blink_on_ || raster::CursorPhaseOn(time_us) != cursor_on_);
  if (dirty_ || blinking) Draw(time_us);
}

void WindowDisplay::Draw(uint64_t time_us) {
  const raster::Rect area = screen_->PictureArea();
  painter_.Paint(shown_.picture(), time_us, area.w, area.h);
  blink_on_ = raster::BlinkPhaseOn(time_us);
  cursor_on_ = raster::CursorPhaseOn(time_us);
  screen_->Draw(painter_);
  screen_->Present();
  dirty_ = false;
}

WindowDisplay::UserDid WindowDisplay::HandleEvents() {
  UserDid did = UserDid::Nothing;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) return UserDid::Closed;
    if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return UserDid::Closed;
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        dirty_ = !shown_.empty();
      }
      continue;
    }
    if (event.type != SDL_KEYDOWN) continue;
    const SDL_Keysym& key = event.key.keysym;
    if (IsFullScreenToggle(key)) {
      if (event.key.repeat == 0) screen_->ToggleFullScreen();
      continue;
    }
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    if (keyboard_ != nullptr && ctrl && key.sym == SDLK_c) keyboard_->PressCtrlC();
    if (keyboard_ != nullptr && ctrl && (key.scancode == SDL_SCANCODE_PAUSE || key.sym == SDLK_PAUSE)) {
      keyboard_->PressCtrlBreak();
    }
    if (event.key.repeat == 0 && !IsModifierOrLock(key.sym)) did = UserDid::PressedKey;
  }
  return did;
}

void WindowDisplay::Abort() {
  screen_.reset();  // the window goes at once
  throw RunAborted{130};
}

int WindowDisplay::Finish(int exit_code) {
  if (!screen_) return exit_code;
  if (!started_) pacer_.Restart(anchor_us_);
  // Ctrl+C in the host's terminal ends the wait as a key in the window does.
  g_interrupted.store(false);
  struct sigaction previous {};
  const bool caught = host::HandleUnlessIgnored(SIGINT, OnInterruptWhileWaiting, &previous);
  // SIGTERM, SIGHUP or SIGQUIT ends the wait too; the run is complete by now.
  while (HandleEvents() == UserDid::Nothing && !g_interrupted.load() && host::PendingEndSignal() == 0) {
    Refresh(PacerNow());
    SDL_WaitEventTimeout(nullptr, 20);
  }
  if (caught) ::sigaction(SIGINT, &previous, nullptr);
  screen_.reset();
  return exit_code;
}

}  // namespace host
