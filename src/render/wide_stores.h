// INTRO_WIDE_STORES, written before a file-local function whose loop stores a frame's
// worth of bytes (in an anonymous namespace, declared and defined once, so that g++ and
// clang++ both make its dispatcher in that one file): on x86-64 with glibc the compiler
// builds the function twice, for AVX2 (32-byte stores) and for the baseline (16-byte
// stores), and the dynamic loader picks the one this processor runs, once at start (an
// ifunc). Where that is not to be had (WebAssembly, another processor or C library) it is
// empty and the function is built once.
#pragma once

#include <cstdint>  // defines __GLIBC__ under glibc

#if defined(__x86_64__) && defined(__GLIBC__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define INTRO_WIDE_STORES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef INTRO_WIDE_STORES
#define INTRO_WIDE_STORES
#endif
