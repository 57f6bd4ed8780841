#!/usr/bin/env bash
# Runs the suite's main program, the notebook mddata, from a build folder
# (the first argument; the others go to mddata). With an X display it
# shows its window there until the user closes it; without one it runs
# in memory, saves its window as build/.../artifacts/mddata.png once it
# is idle, and closes again.
set -euo pipefail
build="${1:-build/default}"
shift || true
mddata="$build/notebook/ui/mddata/mddata"
if [ -n "${DISPLAY:-}" ] && [ "${MDDISPLAY:-x11}" != headless ]; then
  exec "$mddata" "$@"
fi
mkdir -p "$build/artifacts"
png="$build/artifacts/mddata.png"
rm -f "$png"
MDDISPLAY=headless MDSMOKE="$png" "$mddata" "$@"
echo "mddata ran without a display; its window: $png ($(identify -format '%w x %h' "$png"))"
