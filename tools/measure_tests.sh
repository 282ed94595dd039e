#!/usr/bin/env bash
# How the test suite fares on a busy machine (docs/testing.md): `./test.sh` on a fresh
# clone of this repository's HEAD (its commits, not the working tree's changes), once on
# the machine as it is, then RUNS times in a row, each on a fresh clone again, while
# `stress-ng --cpu $(nproc) --vm 2` keeps every processor busy. For each run: its time
# (the build, the tests), what failed, and the tests' time by label.
#   tools/measure_tests.sh [RUNS]     3 by default; the clones go in a scratch folder
set -euo pipefail
runs=${1:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
"$here"/tools/deps.sh
command -v stress-ng > /dev/null || { echo "stress-ng is needed (tools/deps.sh installs it)" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/intro-measure.XXXXXX")  # the clones, then the runs' logs
stress=
end() {
  if [ -n "$stress" ]; then kill "$stress" 2> /dev/null && wait "$stress" || true; fi  # it ends its workers
  find "$scratch" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
  echo "The runs' logs are in $scratch"
}
trap end EXIT

# One run on a fresh clone, said in two lines: its times and failures, and the tests'
# time by label. The clone goes once it has been read.
run() {
  local name=$1 clone=$scratch/$1 start finished status=0
  git clone -q "$here" "$clone"
  start=$(date +%s.%N)
  (cd "$clone" && ./test.sh > "$scratch/$name.log" 2>&1) || status=$?
  finished=$(date +%s.%N)
  python3 - "$name" "$start" "$finished" "$scratch/$name.log" "$clone/build" "$status" << 'EOF'
import json, re, subprocess, sys
name, start, finished, log, build = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
status = int(sys.argv[6])
text = open(log, errors="replace").read()
results = [(m[1], m[2].strip(" *"), float(m[3]))
           for m in re.finditer(r"Test +#\d+: (\S+) \.+([^\n]*?)([\d.]+) sec", text)]
times = {test: seconds for test, _, seconds in results}
failed = [f"{test} ({status})" for test, status, _ in results if status not in ("Passed", "Skipped")]
total = re.search(r"Total Test time \(real\) = +([\d.]+) sec", text)
tests = float(total[1]) if total else float("nan")
listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True).stdout
by_label = {}
for test in json.loads(listing)["tests"] if listing else []:
    labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), ["(none)"])
    for label in labels:
        count, seconds = by_label.get(label, (0, 0.0))
        by_label[label] = (count + 1, seconds + times.get(test["name"], 0.0))
whole = finished - start
print(f"{name}: ./test.sh {whole:.0f} s (exit {status}), the build {whole - tests:.0f} s, the tests {tests:.0f} s; "
      f"{len(results)} tests, {len(failed)} failed{': ' + ', '.join(failed) if failed else ''}")
print("  tests' time by label (the sum of their own times): " +
      ", ".join(f"{label} {seconds:.0f} s ({count})" for label, (count, seconds) in sorted(by_label.items())))
EOF
  rm -rf "$clone"
}

echo "$(nproc) processors; the machine as it is (load $(cut -d' ' -f1-3 /proc/loadavg)):"
run quiet
stress-ng --cpu "$(nproc)" --vm 2 --timeout 6h > /dev/null 2>&1 < /dev/null &
stress=$!
echo "with stress-ng --cpu $(nproc) --vm 2:"
for i in $(seq 1 "$runs"); do
  run "loaded-$i"
  echo "  (load $(cut -d' ' -f1-3 /proc/loadavg))"
done
