#!/usr/bin/env bash
# Installs the Debian packages that are not installed yet, with apt-get, through sudo when
# not root:
#   tools/deps.sh play     those to build and play (tools/packages/play.txt), for ./play.sh
#   tools/deps.sh          every list in tools/packages/, for ./test.sh
# It says what it does, a line for each step; apt's own output goes to a log, shown when
# apt fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here"/packages/*.txt)
what="to build and test"
if [ "${1:-}" = play ]; then
  lists=("$here/packages/play.txt")
  what="to build and play"
fi
mapfile -t wanted < <(grep -hv '^\s*\(#\|$\)' "${lists[@]}" | sort -u)
# A package that an installed one provides (npm inside another nodejs build) is there.
provided=$(dpkg-query -W -f='${Status}\t${Provides}\n' 2>/dev/null |
  awk -F'\t' '$1 ~ /install ok installed/ { print $2 }' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  grep -qxF "$p" <<<"$provided" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log=$(mktemp "${TMPDIR:-/tmp}/talmora-intro-deps.XXXXXX.log")
say() { echo "deps.sh: $*" >&2; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
apt() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@" >> "$log" 2>&1; }
failed() {
  cat "$log" >&2
  say "apt-get failed $1 (its output above, and in $log)"
  exit 1
}

say "${#missing[@]} Debian packages $what: ${missing[*]} (apt's output goes to $log)"
say "updating apt's package lists"
apt update -qq || failed "to update the package lists"
# What apt will do, in its own words: how many packages, to download, on disk.
$sudo apt-get install --assume-no --no-install-recommends "${missing[@]}" > "$log.plan" 2>&1 || true
cat "$log.plan" >> "$log"
count=$(sed -n 's/.* \([0-9]*\) newly installed.*/\1/p' "$log.plan")
download=$(sed -n 's/^Need to get \([^ ]* [^ ]*\).*/\1/p' "$log.plan" | sed 's|/.*||')
disk=$(sed -n 's/^After this operation, \([^ ]* [^ ]*\) .*/\1/p' "$log.plan")
rm -f "$log.plan"
say "downloading ${count:-the} packages${download:+ ($download)}"
apt install -y -qq --download-only --no-install-recommends "${missing[@]}" || failed "to download the packages"
say "unpacking and setting them up${disk:+ ($disk on disk)}"
apt install -y -qq --no-install-recommends "${missing[@]}" || failed "to install the packages"
say "done"
