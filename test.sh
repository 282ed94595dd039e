#!/usr/bin/env bash
# Builds the intro and every test (installing the Debian packages they need when they are
# missing) and runs the tests (docs/testing.md).
#   ./test.sh             everything: the build, then every tier of tests
#   ./test.sh --quick     the unit tier alone (the oracles, tables and parsers, in the
#                         tests' own processes): builds only its programs and what they
#                         need, and runs in seconds
#   ./test.sh --sanitize  everything, built in build-sanitize with AddressSanitizer and
#                         UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")"
dir=build
# The tests, the benchmarks, the web page and the DOS program, also in a build that
# ./play.sh set up alone.
flags=(-DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=ON -DINTRO_BENCH=ON -DINTRO_WEB=ON -DINTRO_DOS=ON)
target=all
tier=()
case "${1:-}" in
  "") ;;
  --quick) target=unit_tests tier=(-L unit) ;;
  --sanitize)
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_SANITIZE=ON -DINTRO_TESTS=ON -DINTRO_BENCH=ON)
    ;;
  *) echo "usage: ./test.sh [--quick | --sanitize]" >&2; exit 2 ;;
esac
./tools/deps.sh
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "$target"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$dir"
ctest --output-on-failure -j"$(nproc)" "${tier[@]}"
