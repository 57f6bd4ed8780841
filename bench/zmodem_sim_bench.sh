#!/usr/bin/env bash
# The simulation's speed: moves the same file with ZMODEM over an
# unthrottled pseudo-terminal twice in one run,
# lrzsz's sz to rz and our portxfer to rz, and prints both throughputs and
# their ratio (ours / lrzsz). It reports; it never fails.
#
#   bench/zmodem_sim_bench.sh [BUILD_DIR]   (default build/default)
#   env: ZB_MB (file size in MB, default 20), ZB_TIMEOUT (seconds per run,
#        default 3600)
set -u
BUILD=${1:-$(dirname "$0")/../build/default}
PORTXFER=$BUILD/tools/xfer/portxfer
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
# at once); its exit is waited for but not timed.

# sz to rz: rz on a pseudo-terminal's slave, sz on its master. Prints the
# seconds sz took, or "fail".
LRZSZ=$(cd "$WORK/in1" && timeout "$LIMIT" python3 - "$WORK/out/big.bin" <<'PY'
import os, pty, subprocess, sys, time
master, slave = pty.openpty()
import tty; tty.setraw(slave)
t0 = time.monotonic()
rz = subprocess.Popen(["rz", "-q"], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
sz = subprocess.Popen(["sz", "-q", sys.argv[1]], stdin=master, stdout=master, stderr=subprocess.DEVNULL)
ok = sz.wait() == 0
took = time.monotonic() - t0
ok = rz.wait() == 0 and ok
print(f"{took:.3f}" if ok else "fail")
PY
)
cmp -s "$WORK/out/big.bin" "$WORK/in1/big.bin" || LRZSZ=fail

# Ours to rz: portxfer makes the terminal and prints its name.
START=$(date +%s.%N)
coproc XF { exec timeout "$LIMIT" "$PORTXFER" send -p zmodem --new-pty "$WORK/out/big.bin" 2>"$WORK/portxfer.log"; }
XFPID=$XF_PID
read -r -t 10 TTY <&"${XF[0]}"
OURS=fail
if [ -n "${TTY:-}" ]; then
  (cd "$WORK/in2" && exec timeout "$LIMIT" rz -q <"$TTY" >"$TTY" 2>/dev/null) &
  RZPID=$!
  wait "$XFPID"
  XFS=$?
  END=$(date +%s.%N)
  wait "$RZPID"
  RZ=$?
  if [ $RZ -eq 0 ] && [ $XFS -eq 0 ] && cmp -s "$WORK/out/big.bin" "$WORK/in2/big.bin"; then
    OURS=$(echo "$END - $START" | bc -l)
  fi
fi

rate() { [ "$1" = fail ] && echo "failed" || echo "$(echo "$BYTES / $1 / 1024" | bc -l | xargs printf '%.1f') KB/s ($(printf '%.3f' "$1") s)"; }
echo "zmodem_sim_bench: $MB MB over a pseudo-terminal"
echo "  sz -> rz:       $(rate "$LRZSZ")"
echo "  portxfer -> rz: $(rate "$OURS")"
if [ "$LRZSZ" != fail ] && [ "$OURS" != fail ]; then
  echo "  ratio (ours / lrzsz): $(echo "$LRZSZ / $OURS" | bc -l | xargs printf '%.3f')  (goal 0.9)"
else
  echo "  ratio: not available"; [ -s "$WORK/portxfer.log" ] && sed 's/^/  portxfer: /' "$WORK/portxfer.log"
fi
exit 0
