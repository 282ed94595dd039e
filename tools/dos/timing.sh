#!/usr/bin/env bash
# How long the DOS program's show lasts in DOSBox at a few `cycles` settings, in DOSBox's
# own time (the BIOS tick count read before and after, by tools/dos/ticks.asm): the
# show is paced by nothing but the processor.
#   tools/dos/timing.sh [BUILD_DIR] [CYCLES...]     (defaults: build, 3000 8000 26800 max)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
shift || true
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=(3000 8000 26800 max)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dos_timing.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/c"
cp "$build/dos/INTRO.COM" "$scratch/c/"
nasm -f bin -o "$scratch/c/TICKS.COM" "$here/ticks.asm"
printf '@echo off\r\nTICKS.COM > T0.TXT\r\nINTRO.COM > NUL\r\nTICKS.COM > T1.TXT\r\n' > "$scratch/c/RUN.BAT"
printf '%-12s %s\n' cycles seconds
for cycles in "${settings[@]}"; do
  [ "$cycles" = max ] || cycles="fixed $cycles"
  cat > "$scratch/dosbox.conf" <<CONF
[cpu]
core=auto
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[sblaster]
sbtype=none
[autoexec]
mount c "$scratch/c"
c:
call RUN.BAT
exit
CONF
  rm -f "$scratch/c/T0.TXT" "$scratch/c/T1.TXT"
  HOME=$scratch SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$scratch/dosbox.conf" > /dev/null 2>&1
  t0=$(tr -d '\r\n' < "$scratch/c/T0.TXT")
  t1=$(tr -d '\r\n' < "$scratch/c/T1.TXT")
  ticks=$(( (t1 - t0 + 1573040) % 1573040 ))  # past midnight the count starts again
  printf '%-12s %s\n' "$cycles" "$(awk -v t="$ticks" 'BEGIN { printf "%.1f", t * 65536 / 1193182 }')"
done
