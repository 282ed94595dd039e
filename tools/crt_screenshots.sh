#!/usr/bin/env bash
# Makes the README's pictures of the CRT look (docs/images/look-*.png): show frame 400 (the
# logo held over the plasma) sharp and in the CRT look at 1920x1440 and 2880x2160, each
# cut to the same part of the picture (the logo's "A"), from the program's own shots.
# Needs ImageMagick's convert.   tools/crt_screenshots.sh [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/talmora-intro}
command -v convert >/dev/null || { echo "crt_screenshots: needs ImageMagick's convert" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$program" --display none --shot "400:$scratch/sharp-1440p.png:1920x1440" --shot "400:$scratch/sharp-4k.png:2880x2160" >/dev/null
"$program" --display none --look crt --shot "400:$scratch/crt-1440p.png:1920x1440" --shot "400:$scratch/crt-4k.png:2880x2160" >/dev/null
for look in sharp crt; do
  convert "$scratch/$look-1440p.png" -crop 240x180+420+560 +repage -strip "docs/images/look-$look-1440p.png"
  convert "$scratch/$look-4k.png" -crop 360x270+630+840 +repage -strip "docs/images/look-$look-4k.png"
done
ls -l docs/images/look-*.png
