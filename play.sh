#!/usr/bin/env bash
# Builds the intro (installing the Debian packages it needs when they are missing) and
# plays it. Any arguments go to the intro: ./play.sh --display terminal
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target intro >/dev/null
exec ./build/talmora-intro "$@"
