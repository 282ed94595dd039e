#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages/*.txt that are not installed yet,
# with apt-get, through sudo when not root, saying so in one line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -hv '^\s*\(#\|$\)' "$here"/packages/*.txt | sort -u)
# A package that an installed one provides (npm inside another nodejs build) is there.
provided=$(dpkg-query -W -f='${Status}\t${Provides}\n' 2>/dev/null |
  awk -F'\t' '$1 ~ /install ok installed/ { print $2 }' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  grep -qxF "$p" <<<"$provided" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# One line says what is installed; apt's own output goes to a log, shown only when apt fails.
log=$(mktemp "${TMPDIR:-/tmp}/intro-deps.XXXXXX.log")
echo "Installing with apt-get: ${missing[*]} (its output goes to $log)" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! { $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq &&
       $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"; } > "$log" 2>&1; then
  cat "$log" >&2
  echo "tools/deps.sh: apt-get failed (its output above, and in $log)" >&2
  exit 1
fi
