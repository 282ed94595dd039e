// The shared-memory objects the terminal display makes (the kitty pictures and the probe
// that asks whether the terminal reads them), kept where a signal handler finds them, so
// that every way out removes them.
#pragma once

#include <cstddef>
#include <string>

namespace terminal {

class SharedObjects {
 public:
  // Makes an object of `size` bytes copied from `data` (zeros when null), named
  // "/intro-KIND-PID-N" for the first N from `next` on that no other object has (a stale
  // one of an earlier process of the same pid is passed over and left alone); its name
  // goes to `name` and `next` past N. False, with errno set, when none can be made or
  // every place for one is taken.
  static bool Create(const char* kind, const void* data, size_t size, unsigned& next, std::string& name);
  // Removes the object of that name (already gone is fine) and forgets it.
  static void Remove(const std::string& name);
  // Removes every object made and not removed yet. Safe in a signal handler.
  static void RemoveAll();
  // The most objects kept at once.
  static constexpr int kMost = 32;
};

}  // namespace terminal
