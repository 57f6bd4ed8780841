#!/bin/sh
# Full-window repaints through the X11 backend beside a bare XCB client, on
# an Xvfb of its own, in the same run: frames per second and the ratio of
# the backend to the bare client, with and without MIT-SHM.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build/default}
state=$(mktemp -u /tmp/display_bench.XXXXXX)
"$here/../tests/platform/display/xvfb.sh" start "$state" >/dev/null
trap '"$here/../tests/platform/display/xvfb.sh" stop "$state"' EXIT
read -r display pid <"$state"
if [ "$display" = none ]; then
  echo "display_bench: Xvfb is not installed" >&2
  exit 1
fi
out=$(mktemp /tmp/display_bench.XXXXXX.json)
DISPLAY=$display MDSESSION=none "$build/bench/display_bench" --benchmark_min_time=2 \
  --benchmark_out="$out" --benchmark_out_format=json "$@"
python3 - "$out" <<'PY'
import json, sys
# With --benchmark_repetitions the medians, else the one run of each.
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name", "median") == "median":
        runs[b["run_name"]] = b
for shm in ("1", "0"):
    ours = runs.get(f"BackendRepaint/shm:{shm}/real_time")
    bare = runs.get(f"BareClient/shm:{shm}/real_time")
    if not ours or not bare:
        continue
    label = "MIT-SHM" if shm == "1" else "plain puts"
    print(f"{label}: backend {ours['fps']:.1f} fps, bare client {bare['fps']:.1f} fps, "
          f"ratio {ours['fps'] / bare['fps']:.2f}")
convert = runs.get("ConvertFrame/real_time")
if convert:
    print(f"the backend's pixel conversion alone: {convert['real_time']:.2f} ms a frame")
PY
rm -f "$out"
