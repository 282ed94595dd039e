#!/usr/bin/env bash
# Builds the intro (installing the Debian packages it needs to build and play when they
# are missing: tools/packages/play.txt) and plays it, saying what it does a step at a
# time. Any arguments go to the intro: ./play.sh --display terminal
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh play
# The program alone, unless ./test.sh set this build up with its tests.
flags=(-DCMAKE_BUILD_TYPE=Release)
grep -qs '^INTRO_TESTS:BOOL=ON' build/CMakeCache.txt || flags+=(-DINTRO_TESTS=OFF -DINTRO_BENCH=OFF -DINTRO_WEB=OFF -DINTRO_DOS=OFF)
mkdir -p build
log=build/play.log
step() {
  echo "play.sh: $1" >&2
  shift
  "$@" >> "$log" 2>&1 || { tail -40 "$log" >&2; echo "play.sh: that failed (the whole log: $log)" >&2; exit 1; }
}
: > "$log"
step "configuring the build in build/" cmake -S . -B build "${flags[@]}"
step "building build/talmora-intro (the compiler's output goes to $log)" \
  cmake --build build -j"$(nproc)" --target intro
echo "play.sh: playing" >&2
exec ./build/talmora-intro "$@"
