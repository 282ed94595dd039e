// The loops that store a frame's worth of bytes are built twice on x86-64 with glibc: for
// AVX2 (32-byte stores) and for the baseline (16-byte stores). WithWidestStores(loop) runs
// a loop, written once as a lambda, in the build this processor takes (or the one a test
// chose): ProcessorHasWideStores() is read from what the dynamic loader learnt of the
// processor at start, so no CPUID is run again (in a virtual machine each one is a trip
// to the hypervisor). Elsewhere (WebAssembly, another processor or C library) the loop is
// built once.
#pragma once

#include <cstdint>  // defines __GLIBC__ under glibc

#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
#define _Bool bool  // the header's inline functions use C's name for it, which clang++ lacks
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define INTRO_HAS_WIDE_STORES 1
#else
#define INTRO_HAS_WIDE_STORES 0
#endif

namespace render {

// Whether this processor can take the AVX2 builds.
inline bool ProcessorHasWideStores() {
#if INTRO_HAS_WIDE_STORES
  static const bool avx2 = CPU_FEATURE_ACTIVE(AVX2);
  return avx2;
#else
  return false;
#endif
}

// Which build the loops run in: the one the processor takes, as the program always runs
// them; a test names one instead to check each build on one machine. kWide only where
// ProcessorHasWideStores(); where the loops are built once, the choice changes nothing.
enum class StoreBuild { kProcessors, kBaseline, kWide };
inline StoreBuild& ChosenStoreBuild() {
  static StoreBuild chosen = StoreBuild::kProcessors;
  return chosen;
}

// Whether the loops run in the AVX2 build.
inline bool WideStores() {
  switch (ChosenStoreBuild()) {
    case StoreBuild::kBaseline:
      return false;
    case StoreBuild::kWide:
      return true;
    case StoreBuild::kProcessors:
      break;
  }
  return ProcessorHasWideStores();
}

#if INTRO_HAS_WIDE_STORES
// `loop` inlined into a caller built for AVX2, or into one built for the baseline.
template <typename Loop>
[[gnu::target("avx2"), gnu::flatten]] void RunWide(const Loop& loop) {
  loop();
}
template <typename Loop>
[[gnu::flatten]] void RunNarrow(const Loop& loop) {
  loop();
}
#endif

template <typename Loop>
inline void WithWidestStores(const Loop& loop) {
#if INTRO_HAS_WIDE_STORES
  if (WideStores()) {
    RunWide(loop);
  } else {
    RunNarrow(loop);
  }
#else
  loop();
#endif
}

}  // namespace render
