#!/usr/bin/env bash
# Runs the suite's main program from a build folder. Until the notebook
# program exists this is the meeting-file dumper, shown on a small value
# stream and a small meeting-format file that it writes first.
set -euo pipefail
build="${1:-build/default}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/nbsample/nbsample" "$work"
for f in sample.vs sample.mtg; do
  echo
  echo "== nbdump $f"
  "$build/tools/nbdump/nbdump" "$work/$f"
done
