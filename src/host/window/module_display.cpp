/*
 * Two wrappers turn an exception into a stored exit code and back again. A callback goes through
 * ThrownAborts to CaughtAborts to the wrapped display; a RunAborted raised there is stored as its
 * code, the call returns normally, and the outer wrapper collects the code and throws afresh. Each
 * wrapper owns the display inside it.
 */
#include "module_display.h"

#include <utility>

namespace host {
namespace {

// The callbacks that run while the machine runs (OnPicture, OnExit) may end the run;
// Attach and Finish come before and after it.
class CaughtAborts final : public ModuleDisplay {
 public:
  explicit CaughtAborts(std::unique_ptr<Display> display) : display_(std::move(display)) {}

  void Attach(platform::Keyboard& keyboard) override { display_->Attach(keyboard); }
  void OnPicture(const platform::Picture& picture) override {
    KeepAbort([&] { display_->OnPicture(picture); });
  }
  void OnExit(int exit_code, uint64_t time_us) override {
    KeepAbort([&] { display_->OnExit(exit_code, time_us); });
  }
  int Finish(int exit_code) override { return display_->Finish(exit_code); }
  // Emptying the slot as it is read keeps one abort from being thrown again after a later
  // callback.
  std::optional<int> TakeAborted() override { return std::exchange(aborted_, std::nullopt); }

 private:
  // Catches RunAborted alone; other exception types pass through.
  template <typename Callback>
  void KeepAbort(Callback callback) {
    try {
      callback();
    } catch (const RunAborted& aborted) {
      aborted_ = aborted.exit_code;
    }
  }

  std::unique_ptr<Display> display_;
  std::optional<int> aborted_;
};

class ThrownAborts final : public Display {
 public:
  explicit ThrownAborts(std::unique_ptr<ModuleDisplay> display) : display_(std::move(display)) {}

  void Attach(platform::Keyboard& keyboard) override { display_->Attach(keyboard); }
  void OnPicture(const platform::Picture& picture) override {
    display_->OnPicture(picture);
    ThrowIfAborted();
  }
  void OnExit(int exit_code, uint64_t time_us) override {
    display_->OnExit(exit_code, time_us);
    ThrowIfAborted();
  }
  int Finish(int exit_code) override { return display_->Finish(exit_code); }

 private:
  // Runs straight after each forwarded callback, so the throw leaves the callback that aborted.
  // Presence decides, not value: a stored 0 still throws RunAborted{0}.
  void ThrowIfAborted() {
    if (const std::optional<int> code = display_->TakeAborted()) throw RunAborted{*code};
  }

  std::unique_ptr<ModuleDisplay> display_;
};

}  // namespace

std::unique_ptr<ModuleDisplay> CatchAborts(std::unique_ptr<Display> display) {
  return std::make_unique<CaughtAborts>(std::move(display));
}

std::unique_ptr<Display> ThrowAborts(std::unique_ptr<ModuleDisplay> display) {
  return std::make_unique<ThrownAborts>(std::move(display));
}

}  // namespace host
