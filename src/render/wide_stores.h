// The loops that store a frame's worth of bytes are built twice on x86-64 with glibc: for
// AVX2 (32-byte stores) and for the baseline (16-byte stores). WithWidestStores(loop) runs
// a loop, written once as a lambda, in the build this processor takes: WideStores() is
// read from what the dynamic loader learnt of the processor at start, so no CPUID is run
// again (in a virtual machine each one is a trip to the hypervisor). Elsewhere
// (WebAssembly, another processor or C library) the loop is built once.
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

// Whether this processor takes the AVX2 builds.
inline bool WideStores() {
#if INTRO_HAS_WIDE_STORES
  static const bool avx2 = CPU_FEATURE_ACTIVE(AVX2);
  return avx2;
#else
  return false;
#endif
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
