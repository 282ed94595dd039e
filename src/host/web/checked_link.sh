#!/bin/sh
# The web build's linker launcher: runs the link command given, and fails it when
# binaryen's Asyncify pass says that a line of asyncify_only.txt names no function of the
# program (a function renamed or gone), removing what the link made.
log=$(mktemp) || exit 1
"$@" 2>"$log"
status=$?
cat "$log" >&2
if [ "$status" -eq 0 ] && grep -q "Asyncify onlylist contained a non-" "$log"; then
  echo "error: asyncify_only.txt has a line that names no function of the program (above)" >&2
  previous=
  for arg in "$@"; do
    if [ "$previous" = "-o" ]; then rm -f "$arg" "${arg%.*}.wasm"; fi
    previous=$arg
  done
  status=1
fi
rm -f "$log"
exit "$status"
