/*
 * Makes named shared-memory objects and records each name in a fixed table of static slots, so
 * that cleanup needs no allocation. Create finds a free slot before it makes anything, notes the
 * name there, then fills the object; Remove and RemoveAll unlink names and free their slots.
 */
#include "shared_objects.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace terminal {
namespace {

// A slot holds a name once `used` is set, and until it is cleared.
struct Slot {
  std::atomic<bool> used{false};
  char name[64] = {};
};
// A flag that took a lock could deadlock in a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);
Slot g_slots[SharedObjects::kMost];

bool Fill(int fd, const void* data, size_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  // Growing the object has already zeroed it, and mmap refuses a length of 0.
  if (data == nullptr || size == 0) return true;
  void* map = ::mmap(nullptr, size, PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return false;
  std::memcpy(map, data, size);
  ::munmap(map, size);
  return true;
}

}  // namespace

bool SharedObjects::Create(const char* kind, const void* data, size_t size, unsigned& next, std::string& name) {
  Slot* slot = nullptr;
  for (Slot& s : g_slots) {
    if (!s.used.load()) slot = &s;
  }
  if (slot == nullptr) {
    errno = EMFILE;
    return false;
  }
  // A name another object has is passed over: a stale one is not ours to remove.
  constexpr int kTries = 64;
  for (int tries = 0; tries < kTries; ++tries) {
    name = std::string("/intro-") + kind + "-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
    if (name.size() >= sizeof slot->name) {
      errno = ENAMETOOLONG;
      return false;
    }
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    std::memcpy(slot->name, name.c_str(), name.size() + 1);
    // Set only after the name is copied, so that a handler running RemoveAll here never reads a
    // half-written name.
    slot->used.store(true);
    const bool filled = Fill(fd, data, size);
    // Kept because close and Remove may change errno before the caller reads why Fill failed.
    const int error = errno;
    ::close(fd);
    if (!filled) {
      Remove(name);
      errno = error;
      return false;
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

void SharedObjects::Remove(const std::string& name) {
  ::shm_unlink(name.c_str());
  for (Slot& s : g_slots) {
    if (s.used.load() && name == s.name) s.used.store(false);
  }
}

void SharedObjects::RemoveAll() {
  const int saved_errno = errno;
  for (Slot& s : g_slots) {
    // Tested and cleared in one step, so that a handler interrupting this loop does not unlink the
    // same name again.
    if (s.used.exchange(false)) ::shm_unlink(s.name);
  }
  errno = saved_errno;
}

}  // namespace terminal
