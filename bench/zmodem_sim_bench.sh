#!/usr/bin/env bash
# The simulation's speed: moves the same file with ZMODEM over an
# unthrottled pseudo-terminal twice in one run,
# lrzsz's sz to rz and our portxfer to rz, and prints both throughputs,
# their ratio (ours / lrzsz) and the processor time per MB of both ends
# together (user + system, from getrusage). It reports; it never fails.
#
#   bench/zmodem_sim_bench.sh [BUILD_DIR]   (default build/default)
#   env: ZB_MB (file size in MB, default 20), ZB_TIMEOUT (seconds per run,
#        default 3600)
set -u
BUILD=${1:-$(dirname "$0")/../build/default}
PORTXFER=$(realpath -m "$BUILD/tools/xfer/portxfer")
MB=${ZB_MB:-20}
LIMIT=${ZB_TIMEOUT:-3600}
WORK=$(mktemp -d /tmp/zmodem_sim_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

report() { echo "zmodem_sim_bench: $*"; exit 0; }
command -v sz >/dev/null && command -v rz >/dev/null || report "lrzsz (sz, rz) not installed"
[ -x "$PORTXFER" ] || report "no portxfer at $PORTXFER (build target portxfer)"
command -v python3 >/dev/null || report "python3 needed for the pseudo-terminal"

mkdir -p "$WORK/out" "$WORK/in1" "$WORK/in2"
head -c $((MB * 1048576)) /dev/urandom > "$WORK/out/big.bin"
BYTES=$(stat -c %s "$WORK/out/big.bin")

# A run's time is the sender's: it ends once the receiver has taken the
# whole file (ZEOF answered, ZFIN exchanged). rz itself may linger after
# that (it waits for the sender's "OO", which it can miss when sz quits
# at once); its exit is waited for but not timed. The processor time is
# both ends', rz's included. Each run prints "SECONDS CPU" or "fail".
run() {  # KIND (lrzsz or ours) TARGET_FOLDER
  (cd "$2" && timeout "$LIMIT" python3 - "$1" "$WORK/out/big.bin" "$PORTXFER" 2>"$WORK/$1.log" <<'PY'
import os, pty, resource, subprocess, sys, time, tty
kind, path, portxfer = sys.argv[1:4]
t0 = time.monotonic()
if kind == "lrzsz":
    master, slave = pty.openpty()
    tty.setraw(slave)
    rx = subprocess.Popen(["rz", "-q"], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
    tx = subprocess.Popen(["sz", "-q", path], stdin=master, stdout=master, stderr=subprocess.DEVNULL)
else:
    tx = subprocess.Popen([portxfer, "send", "-p", "zmodem", "--new-pty", path], stdout=subprocess.PIPE)
    name = tx.stdout.readline().decode().strip()
    term = os.open(name, os.O_RDWR | os.O_NOCTTY)
    rx = subprocess.Popen(["rz", "-q"], stdin=term, stdout=term, stderr=subprocess.DEVNULL)
ok = tx.wait() == 0
took = time.monotonic() - t0
ok = rx.wait() == 0 and ok
use = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{took:.3f} {use.ru_utime + use.ru_stime:.3f}" if ok else "fail")
PY
  ) || echo fail
}

read -r LRZSZ LRZSZ_CPU <<<"$(run lrzsz "$WORK/in1")"
cmp -s "$WORK/out/big.bin" "$WORK/in1/big.bin" || LRZSZ=fail
read -r OURS OURS_CPU <<<"$(run ours "$WORK/in2")"
cmp -s "$WORK/out/big.bin" "$WORK/in2/big.bin" || OURS=fail

rate() { [ "$1" = fail ] && echo "failed" || echo "$(echo "$BYTES / $1 / 1024" | bc -l | xargs printf '%.1f') KB/s ($(printf '%.3f' "$1") s)"; }
cpu() { [ "$1" = fail ] && echo "" || echo ", $(echo "$2 / $MB" | bc -l | xargs printf '%.3f') s of processor per MB"; }
echo "zmodem_sim_bench: $MB MB over a pseudo-terminal"
echo "  sz -> rz:       $(rate "$LRZSZ")$(cpu "$LRZSZ" "${LRZSZ_CPU:-0}")"
echo "  portxfer -> rz: $(rate "$OURS")$(cpu "$OURS" "${OURS_CPU:-0}")"
if [ "$LRZSZ" != fail ] && [ "$OURS" != fail ]; then
  echo "  ratio (ours / lrzsz): $(echo "$LRZSZ / $OURS" | bc -l | xargs printf '%.3f')  (goal 0.9)"
else
  echo "  ratio: not available"; [ -s "$WORK/ours.log" ] && sed 's/^/  portxfer: /' "$WORK/ours.log"
fi
exit 0
