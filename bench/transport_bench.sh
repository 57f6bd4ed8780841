#!/usr/bin/env bash
# Moves the same 50 MB between two processes on loopback twice in one run,
# socat -b 512 and two cnfchat processes (500-byte messages, one link
# packet each), and prints both throughputs and their ratio (ours /
# socat); then moves TB_MODEM_KB (200) over two simmodem modems paced at
# 115200 bit/s and prints the payload's share of the line rate (the time
# includes dialling and the hang-up). It reports; it never fails.
#
#   bench/transport_bench.sh [BUILD_DIR]   (default build/default)
#   env: TB_MB (megabytes, default 50), TB_TIMEOUT (seconds per run, 600)
set -u
BUILD=${1:-$(dirname "$0")/../build/default}
CNFCHAT=$BUILD/tools/cnfchat/cnfchat
MB=${TB_MB:-50}
LIMIT=${TB_TIMEOUT:-600}
WORK=$(mktemp -d /tmp/transport_bench.XXXXXX)
trap 'rm -rf "$WORK"; [ -n "${LPID:-}" ] && kill "$LPID" 2>/dev/null' EXIT

report() { echo "transport_bench: $*"; exit 0; }
command -v socat >/dev/null || report "socat not installed"
[ -x "$CNFCHAT" ] || report "no cnfchat at $CNFCHAT (build target cnfchat)"
command -v python3 >/dev/null || report "python3 needed to make the input"

PORT=$((20000 + $$ % 40000))
mkdir -p "$WORK/win"
printf '[TCP/IP]\r\nPort=%d\r\n' "$PORT" > "$WORK/win/CHANMUX.INI"
python3 - "$WORK/in.txt" "$MB" <<'PY'
import os, sys
line, total = 500, int(sys.argv[2]) * 1048576
with open(sys.argv[1], "wb") as f:
    for _ in range(total // line):
        f.write(bytes(33 + b % 90 for b in os.urandom(line)) + b"\n")
PY
LINES=$(wc -l < "$WORK/in.txt")
BYTES=$((LINES * 500))
now() { date +%s.%N; }

# socat: one listens and throws the bytes away, the other sends the file.
timeout "$LIMIT" socat -u -b 512 "TCP-LISTEN:$PORT,bind=127.0.0.2,reuseaddr" OPEN:/dev/null &
LPID=$!
sleep 0.2
T0=$(now)
timeout "$LIMIT" socat -u -b 512 "$WORK/in.txt" "TCP:127.0.0.2:$PORT" || report "socat run failed"
wait "$LPID"
T1=$(now)
LPID=

# cnfchat, each end with a transport of its own (two conference ends on one
# desktop): the listener takes every message and then its end marker; the
# caller hangs up once it has the listener's marker.
export MDWINDIR=$WORK/win
timeout "$LIMIT" "$CNFCHAT" --own-transport --listen 127.0.0.2 --name Bench1 --checksum --expect "$LINES" --exit-on 14 \
  --timeout "$LIMIT" > "$WORK/a.out" &
LPID=$!
sleep 0.2
T2=$(now)
timeout "$LIMIT" "$CNFCHAT" --own-transport --call 127.0.0.2 --name Bench2 --send "$WORK/in.txt" --expect 0 --hangup \
  --timeout "$LIMIT" > "$WORK/b.out" || report "cnfchat run failed"
T3=$(now)
wait "$LPID"
LPID=
GOT=$(grep -c '^recv ' "$WORK/a.out")
[ "$GOT" -eq "$LINES" ] || report "cnfchat delivered $GOT of $LINES messages"

python3 - "$BYTES" "$T0" "$T1" "$T2" "$T3" <<'PY'
import sys
n, t0, t1, t2, t3 = int(sys.argv[1]), *map(float, sys.argv[2:])
s, c = n / (t1 - t0) / 1e6, n / (t3 - t2) / 1e6
print(f"transport_bench: {n/1048576:.0f} MB  socat -b 512 {s:.1f} MB/s  cnfchat {c:.1f} MB/s  ratio {c/s:.2f}")
PY

# Over two simmodem modems paced at 115200 bit/s: the payload rate as a
# share of the line's 11520 bytes a second.
SIMMODEM=$BUILD/tools/simmodem/simmodem
[ -x "$SIMMODEM" ] || report "no simmodem at $SIMMODEM (build target simmodem)"
KB=${TB_MODEM_KB:-200}
head -n $((KB * 1024 / 500)) "$WORK/in.txt" > "$WORK/modem.txt"
MLINES=$(wc -l < "$WORK/modem.txt")
"$SIMMODEM" --pace --rate 115200 --guard-ms 100 555 556 > "$WORK/sim.out" &
SPID=$!
trap 'rm -rf "$WORK"; kill "$SPID" 2>/dev/null; [ -n "${LPID:-}" ] && kill "$LPID" 2>/dev/null' EXIT
for _ in $(seq 50); do grep -q ready "$WORK/sim.out" && break; sleep 0.1; done
P1=$(awk '$1=="modem"{print $3; exit}' "$WORK/sim.out")
P2=$(awk '$1=="modem"{p=$3} END{print p}' "$WORK/sim.out")
printf '[Modem]\r\nCOM1=%s\r\nCOM2=%s\r\nGuardMs=150\r\n' "$P1" "$P2" > "$WORK/win/CHANMUX.INI"
timeout "$LIMIT" "$CNFCHAT" --own-transport --modem 1 --answer --name Bench1 --checksum --expect "$MLINES" --exit-on 14 \
  --timeout "$LIMIT" > "$WORK/ma.out" &
LPID=$!
for _ in $(seq 50); do grep -q 'circuit 3 ' "$WORK/ma.out" 2>/dev/null && break; sleep 0.1; done
T4=$(now)
timeout "$LIMIT" "$CNFCHAT" --own-transport --modem 2 --call 555 --name Bench2 --send "$WORK/modem.txt" --expect 0 --hangup \
  --timeout "$LIMIT" > "$WORK/mb.out" || report "modem run failed"
T5=$(now)
wait "$LPID" 2>/dev/null
LPID=
GOT=$(grep -c '^recv ' "$WORK/ma.out")
[ "$GOT" -eq "$MLINES" ] || report "modem run delivered $GOT of $MLINES messages"
python3 - "$((MLINES * 500))" "$T4" "$T5" <<'PY'
import sys
n, t0, t1 = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
r = n / (t1 - t0)
print(f"transport_bench: modem {n/1024:.0f} KB at 115200 bit/s  payload {r:.0f} B/s  share of the line {r/11520:.2f}")
PY
