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
#        ZLB_KINDS   pairings to run (default "lrzsz send recv": sz -> rz,
#                    portxfer send -> rz, sz -> portxfer recv)
#        ZLB_JOBS    transfers at once, each over its own relay (default 1;
#                    the runs are bound by the line, not the processor)
#        ZLB_TRACE   a folder for each relay's trace (linerelay --trace)
#        ZLB_FREE    1: portxfer without --line (its simulated clock runs
#                    ahead of the line; what it sends ahead waits in the
#                    terminal's buffer)
# Each case's file is the same bytes in every run (drawn from a fixed seed),
# so that runs at the same seed meet the same flips at the same bytes.
set -u
BUILD=${1:-$(dirname "$0")/../build/default}
PORTXFER=$BUILD/tools/xfer/portxfer
RELAY=$BUILD/tools/linerelay/linerelay
CASES=${ZLB_CASES:-"clean115k:115200:0:2048 clean921k:921600:0:8192 noise1e4:115200:0.0001:1024 noise1e3:115200:0.001:256"}
SEEDS=${ZLB_SEEDS:-"1 2 3 4 5"}
LIMIT=${ZLB_TIMEOUT:-3600}
KINDS=${ZLB_KINDS:-"lrzsz send recv"}
JOBS=${ZLB_JOBS:-1}
TRACE=${ZLB_TRACE:-}
WORK=$(mktemp -d /tmp/zmodem_line_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

report() { echo "zmodem_line_bench: $*"; exit 0; }
command -v sz >/dev/null && command -v rz >/dev/null || report "lrzsz (sz, rz) not installed"
command -v python3 >/dev/null || report "python3 not installed"
[ -z "$TRACE" ] || mkdir -p "$TRACE" || report "cannot make $TRACE"
[ -x "$PORTXFER" ] || report "no portxfer at $PORTXFER (build target portxfer)"
[ -x "$RELAY" ] || report "no linerelay at $RELAY (build target linerelay)"

# run KIND BAUD FLIP SEED FILE TAG: one transfer over a fresh relay; prints
# "SECONDS IDENTICAL" (SECONDS "fail" when the sender failed). The time is
# the sender's, from its start to its exit.
run() {
  local kind=$1 baud=$2 flip=$3 seed=$4 file=$5 run=$6
  local in=$WORK/in.$run
  rm -rf "$in"; mkdir -p "$in"
  local traced=()
  [ -n "$TRACE" ] && traced=(--trace "$TRACE/$run.trace")
  coproc RL { exec "$RELAY" --baud "$baud" --flip "$flip" --seed "$seed" "${traced[@]}"; }
  # Every sender sits on side A, so that at one seed each meets the same
  # flips in its data.
  local rlpid=$RL_PID a b tag
  read -r tag a <&"${RL[0]}"; read -r tag b <&"${RL[0]}"
  local rx tx
  # portxfer's port keeps the line's pace, as a UART does (ZLB_FREE=1: its
  # clock runs freely, as fast as the machine simulates).
  local LINE="--line $baud"
  [ "${ZLB_FREE:-0}" = 1 ] && LINE=
  case $kind in
    lrzsz) (cd "$in" && exec timeout "$LIMIT" rz -q <"$b" >"$b" 2>/dev/null) & rx=$!
           ;;
    send)  (cd "$in" && exec timeout "$LIMIT" rz -q <"$b" >"$b" 2>/dev/null) & rx=$!
           ;;
    recv)  timeout "$LIMIT" "$PORTXFER" recv -p zmodem --pty "$b" $LINE "$in" >/dev/null 2>&1 & rx=$!
           ;;
  esac
  local start end status
  start=$(date +%s.%N)
  case $kind in
    lrzsz) (cd "$(dirname "$file")" && exec timeout "$LIMIT" sz -q "$(basename "$file")" <"$a" >"$a" 2>/dev/null) ;;
    send)  timeout "$LIMIT" "$PORTXFER" send -p zmodem --pty "$a" $LINE "$file" >/dev/null 2>&1 ;;
    recv)  (cd "$(dirname "$file")" && exec timeout "$LIMIT" sz -q "$(basename "$file")" <"$a" >"$a" 2>/dev/null) ;;
  esac
  status=$?
  end=$(date +%s.%N)
  # The receiver may wait for the last "OO"; give it a few seconds.
  for _ in $(seq 50); do kill -0 "$rx" 2>/dev/null || break; sleep 0.1; done
  kill "$rx" 2>/dev/null; wait "$rx" 2>/dev/null
  kill "$rlpid" 2>/dev/null; cat <&"${RL[0]}" >"$WORK/relay.$run.log" 2>/dev/null; wait "$rlpid" 2>/dev/null
  local same=no
  cmp -s "$file" "$in/$(basename "$file")" && same=yes
  [ $status -eq 0 ] && echo "$(echo "$end - $start" | bc -l) $same" || echo "fail $same"
  rm -rf "$in"
}

fmt() {  # SECONDS BYTES BAUD
  { [ "$1" = fail ] || [ "$1" = - ]; } && { printf '%9s %6s' failed -; return; }
  printf '%8.1fs %6.3f' "$1" "$(echo "$2 / ($1 * $3 / 10)" | bc -l)"
}
ratio() { { [ "$1" = fail ] || [ "$2" = fail ] || [ "$1" = - ] || [ "$2" = - ]; } && echo "-" || printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

# The runs, each to its own result file, at most JOBS at once.
running=0
for c in $CASES; do
  IFS=: read -r label baud flip kb <<<"$c"
  file=$WORK/$label/line.bin  # a DOS name (8.3): the simulated PC has no others
  mkdir -p "$WORK/$label"
  python3 -c "import random, sys; sys.stdout.buffer.write(random.Random('$label').randbytes($kb * 1024))" >"$file"
  seeds=1; [ "$flip" != 0 ] && seeds=$SEEDS
  for seed in $seeds; do
    for kind in $KINDS; do
      tag=$label.$seed.$kind
      if [ "$running" -ge "$JOBS" ]; then wait -n; running=$((running - 1)); fi
      run "$kind" "$baud" "$flip" "$seed" "$file" "$tag" >"$WORK/result.$tag" &
      running=$((running + 1))
    done
  done
done
wait

result() { [ -s "$WORK/result.$1" ] && cat "$WORK/result.$1" || echo "- -"; }
echo "zmodem_line_bench: seconds, fraction of the line's rate, identical; ratio = lrzsz time / ours"
for c in $CASES; do
  IFS=: read -r label baud flip kb <<<"$c"
  bytes=$((kb * 1024))
  seeds=1; [ "$flip" != 0 ] && seeds=$SEEDS
  for seed in $seeds; do
    read -r t0 s0 <<<"$(result "$label.$seed.lrzsz")"
    read -r t1 s1 <<<"$(result "$label.$seed.send")"
    read -r t2 s2 <<<"$(result "$label.$seed.recv")"
    echo "$label ($baud baud, flip $flip, $kb KB, seed $seed):"
    case " $KINDS " in *" lrzsz "*) echo "  sz -> rz:            $(fmt "$t0" "$bytes" "$baud") identical=$s0" ;; esac
    case " $KINDS " in *" send "*) echo "  portxfer send -> rz: $(fmt "$t1" "$bytes" "$baud") identical=$s1 ratio $(ratio "$t0" "$t1")" ;; esac
    case " $KINDS " in *" recv "*) echo "  sz -> portxfer recv: $(fmt "$t2" "$bytes" "$baud") identical=$s2 ratio $(ratio "$t0" "$t2")" ;; esac
  done
done
exit 0
