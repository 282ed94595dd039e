/*
 * Joins the emulated PC's pictures and keyboard to an SDL window. The pacer, given this object as
 * its screen, draws through Draw and passes the time through Wait, which also handles the window's
 * events. Closing the window during the run throws RunAborted, while in Finish it only ends the
 * wait for a key. Both ways release screen_, and nothing may be drawn after that.
 */
#include "window_display.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "end_signals.h"
#include "run.h"
#include "window.h"

namespace host {
namespace {

// While it waits, the window looks at its events this often.
constexpr auto kEventSlice = std::chrono::milliseconds(10);

// Set by SIGINT from the host's terminal while the final screen waits for a key.
std::atomic<bool> g_interrupted{false};
// Only stores to an atomic, because little else is allowed inside a signal handler.
void OnInterruptWhileWaiting(int) { g_interrupted.store(true); }

// These keys do not count as a key press, so pressing Alt for Alt+Enter does not end the wait in
// Finish.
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

// A trial start of the video subsystem, without a window, closed again at once.
bool WindowAvailable() {
  if (!SdlScreen::OpenVideo().ok()) return false;
  SdlScreen::CloseVideo();
  return true;
}

Status OpenWindow(const WindowSettings& settings, int width, int height, std::unique_ptr<WindowDisplay>& display) {
  display.reset();
  std::unique_ptr<SdlScreen> screen;
  if (Status status = SdlScreen::Open(INTRO_PROGRAM, width, height, screen); !status.ok()) return status;
  display = std::make_unique<WindowDisplay>(std::move(screen), settings);
  return Status::Ok();
}

Status OpenWindowDisplay(const WindowSettings& settings, std::unique_ptr<Display>& display) {
  std::unique_ptr<WindowDisplay> window;
  Status status = OpenWindow(settings, 0, 0, window);
  // After a failure `window` is empty, so `display` becomes null.
  display = std::move(window);
  return status;
}

// ---- The display ----------------------------------------------------------------------

WindowDisplay::WindowDisplay(std::unique_ptr<SdlScreen> screen, const WindowSettings& settings)
    : screen_(std::move(screen)),
      painter_(settings.look),
      pacer_(*this, settings.speed, settings.pace == Pace::Display ? 1e6 / screen_->RefreshHz() : 0) {}

// The window is made hidden and appears only now.
void WindowDisplay::Attach(platform::Keyboard& keyboard) {
  keyboard_ = &keyboard;
  screen_->Show();
}

void WindowDisplay::Draw(const platform::Picture& picture, uint64_t time_us) {
  // Asked for at each picture, since the user may have resized the window.
  const present::Rect area = screen_->PictureArea();
  painter_.Paint(picture, time_us, area.w, area.h);
  screen_->Draw(painter_);
  screen_->Present();
}

void WindowDisplay::Wait(Clock::time_point until) {
  // Sleeps one slice at most, so it can return before `until`: with 35 ms to go it is back after
  // about 10. Events are handled even when `until` has passed.
  const Clock::time_point slice = Clock::now() + kEventSlice;
  if (until > Clock::now()) std::this_thread::sleep_until(std::min(until, slice));
  if (HandleEvents() == UserDid::Closed) Abort();
}

// Empties the event queue, but returns at once on closing and leaves the rest unread.
WindowDisplay::UserDid WindowDisplay::HandleEvents() {
  UserDid did = UserDid::Nothing;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) return UserDid::Closed;
    if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return UserDid::Closed;
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        pacer_.Lost();
      }
      continue;
    }
    if (event.type != SDL_KEYDOWN) continue;
    const SDL_Keysym& key = event.key.keysym;
    if (IsFullScreenToggle(key)) {
      // A held key toggles once. Its repeats are still swallowed here, so that they do not count
      // as a key press.
      if (event.key.repeat == 0) screen_->ToggleFullScreen();
      continue;
    }
    // The repeat count is not looked at here, so holding Ctrl+C presses it again with each repeat.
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
  // Abort has already released the window, so there is nothing to wait for.
  if (!screen_) return exit_code;
  // Ctrl+C in the host's terminal ends the wait as a key in the window does.
  g_interrupted.store(false);
  struct sigaction previous {};
  const bool caught = host::HandleUnlessIgnored(SIGINT, OnInterruptWhileWaiting, &previous);
  // SIGTERM, SIGHUP or SIGQUIT ends the wait too; the run is complete by now.
  while (HandleEvents() == UserDid::Nothing && !g_interrupted.load() && host::PendingEndSignal() == 0) {
    // Keeps the final screen up to date while it waits.
    pacer_.Refresh();
    // Given no event to fill, SDL leaves what arrives in the queue for HandleEvents. The 20 ms
    // limit bounds how late a signal is noticed.
    SDL_WaitEventTimeout(nullptr, 20);
  }
  // Put back only if it was replaced; otherwise `previous` is not to be relied on.
  if (caught) ::sigaction(SIGINT, &previous, nullptr);
  screen_.reset();
  return exit_code;
}

}  // namespace host
