#!/usr/bin/env bash
# ZMODEM at the speed of a real serial line: the same file moved by lrzsz's
# sz to rz, by portxfer send to rz, and by sz to portxfer recv, each over
# linerelay (two pseudo-terminals joined by a line of baud/10 bytes a
# second through a 16-byte FIFO, optionally flipping bytes). Prints for
# each run the seconds, the fraction of the line's rate, whether the file
# arrived identical, and the ratio ours / lrzsz (lrzsz's time over ours:
# above 1 is faster). It reports; it never fails.
#
#   bench/zmodem_line_bench.sh [BUILD_DIR]   (default build/default)
#   env: ZLB_CASES  cases to run, "label:baud:flip:KB" separated by spaces
#                   (default: the four below, which take hours in all)
#        ZLB_SEEDS  seeds for the noisy cases (default "1 2 3 4 5")
#        ZLB_TIMEOUT seconds per transfer (default 3600)
set -u
BUILD=${1:-$(dirname "$0")/../build/default}
PORTXFER=$BUILD/tools/xfer/portxfer
RELAY=$BUILD/tools/linerelay/linerelay
CASES=${ZLB_CASES:-"clean115k:115200:0:2048 clean921k:921600:0:8192 noise1e4:115200:0.0001:1024 noise1e3:115200:0.001:256"}
SEEDS=${ZLB_SEEDS:-"1 2 3 4 5"}
LIMIT=${ZLB_TIMEOUT:-3600}
WORK=$(mktemp -d /tmp/zmodem_line_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

report() { echo "zmodem_line_bench: $*"; exit 0; }
command -v sz >/dev/null && command -v rz >/dev/null || report "lrzsz (sz, rz) not installed"
[ -x "$PORTXFER" ] || report "no portxfer at $PORTXFER (build target portxfer)"
[ -x "$RELAY" ] || report "no linerelay at $RELAY (build target linerelay)"

# run KIND BAUD FLIP SEED FILE: one transfer over a fresh relay; prints
# "SECONDS IDENTICAL" (SECONDS "fail" when the sender failed). The time is
# the sender's, from its start to its exit.
run() {
  local kind=$1 baud=$2 flip=$3 seed=$4 file=$5
  local in=$WORK/in.$kind
  rm -rf "$in"; mkdir -p "$in"
  coproc RL { exec "$RELAY" --baud "$baud" --flip "$flip" --seed "$seed"; }
  local rlpid=$RL_PID a b tag
  read -r tag a <&"${RL[0]}"; read -r tag b <&"${RL[0]}"
  local rx tx
  case $kind in
    lrzsz) (cd "$in" && exec timeout "$LIMIT" rz -q <"$a" >"$a" 2>/dev/null) & rx=$!
           ;;
    send)  (cd "$in" && exec timeout "$LIMIT" rz -q <"$b" >"$b" 2>/dev/null) & rx=$!
           ;;
    recv)  timeout "$LIMIT" "$PORTXFER" recv -p zmodem --pty "$b" "$in" >/dev/null 2>&1 & rx=$!
           ;;
  esac
  local start end status
  start=$(date +%s.%N)
  case $kind in
    lrzsz) (cd "$(dirname "$file")" && exec timeout "$LIMIT" sz -q "$(basename "$file")" <"$b" >"$b" 2>/dev/null) ;;
    send)  timeout "$LIMIT" "$PORTXFER" send -p zmodem --pty "$a" "$file" >/dev/null 2>&1 ;;
    recv)  (cd "$(dirname "$file")" && exec timeout "$LIMIT" sz -q "$(basename "$file")" <"$a" >"$a" 2>/dev/null) ;;
  esac
  status=$?
  end=$(date +%s.%N)
  # The receiver may wait for the last "OO"; give it a few seconds.
  for _ in $(seq 50); do kill -0 "$rx" 2>/dev/null || break; sleep 0.1; done
  kill "$rx" 2>/dev/null; wait "$rx" 2>/dev/null
  kill "$rlpid" 2>/dev/null; cat <&"${RL[0]}" >"$WORK/relay.$kind.log" 2>/dev/null; wait "$rlpid" 2>/dev/null
  local same=no
  cmp -s "$file" "$in/$(basename "$file")" && same=yes
  [ $status -eq 0 ] && echo "$(echo "$end - $start" | bc -l) $same" || echo "fail $same"
}

fmt() {  # SECONDS BYTES BAUD
  [ "$1" = fail ] && { printf '%9s %6s' failed -; return; }
  printf '%8.1fs %6.3f' "$1" "$(echo "$2 / ($1 * $3 / 10)" | bc -l)"
}
ratio() { { [ "$1" = fail ] || [ "$2" = fail ]; } && echo "-" || printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

echo "zmodem_line_bench: seconds, fraction of the line's rate, identical; ratio = lrzsz time / ours"
for c in $CASES; do
  IFS=: read -r label baud flip kb <<<"$c"
  mkdir -p "$WORK/out"; rm -f "$WORK/out/"*
  file=$WORK/out/line.bin  # a DOS name (8.3): the simulated PC has no others
  head -c $((kb * 1024)) /dev/urandom >"$file"
  bytes=$(stat -c %s "$file")
  seeds=1; [ "$flip" != 0 ] && seeds=$SEEDS
  for seed in $seeds; do
    read -r t0 s0 <<<"$(run lrzsz "$baud" "$flip" "$seed" "$file")"
    read -r t1 s1 <<<"$(run send "$baud" "$flip" "$seed" "$file")"
    read -r t2 s2 <<<"$(run recv "$baud" "$flip" "$seed" "$file")"
    echo "$label ($baud baud, flip $flip, $kb KB, seed $seed):"
    echo "  sz -> rz:            $(fmt "$t0" "$bytes" "$baud") identical=$s0"
    echo "  portxfer send -> rz: $(fmt "$t1" "$bytes" "$baud") identical=$s1 ratio $(ratio "$t0" "$t1")"
    echo "  sz -> portxfer recv: $(fmt "$t2" "$bytes" "$baud") identical=$s2 ratio $(ratio "$t0" "$t2")"
  done
done
exit 0
