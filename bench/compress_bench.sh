#!/usr/bin/env bash
# Packs and unpacks the same four inputs (text, a word list, binary, a
# screen-like picture) with our dictionary coder (mdpack) and with `compress -b13` in one
# run, best of N runs each (ours and compress's in turn, so that a change
# in the machine's load falls on both; compress writes through the shell's
# redirection, without a shell of its own), and prints both speeds, their
# ratio (ours / compress, above 1 means ours is faster) and both
# compression ratios. It builds nothing and never fails.
#
#   bench/compress_bench.sh [MDPACK]   (default build/default/tools/mdpack/mdpack)
#   env: CB_MB (size of each input in MB, default 4), CB_RUNS (default 5)
set -u
MDPACK=${1:-$(dirname "$0")/../build/default/tools/mdpack/mdpack}
MB=${CB_MB:-4}
RUNS=${CB_RUNS:-5}
BYTES=$((MB * 1048576))
WORK=$(mktemp -d /tmp/compress_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

report() { echo "compress_bench: $*"; exit 0; }
command -v compress >/dev/null || report "compress (ncompress) not installed"
[ -x "$MDPACK" ] || report "no mdpack at $MDPACK (build target mdpack)"
command -v python3 >/dev/null || report "python3 needed to make the picture"

# Text: licences and manual pages, as plain text.
cat /usr/share/common-licenses/* > "$WORK/text.all" 2>/dev/null
for f in /usr/share/man/man1/*.gz /usr/share/man/man8/*.gz; do
  [ "$(stat -c %s "$WORK/text.all")" -ge "$BYTES" ] && break
  zcat "$f" >> "$WORK/text.all" 2>/dev/null
done
head -c "$BYTES" "$WORK/text.all" > "$WORK/text"
# A word corpus: the system's word list, one word a line, over and over.
if [ -s /usr/share/dict/words ]; then
  while [ "$(stat -c %s "$WORK/words.all" 2>/dev/null || echo 0)" -lt "$BYTES" ]; do
    cat /usr/share/dict/words >> "$WORK/words.all"
  done
  head -c "$BYTES" "$WORK/words.all" > "$WORK/words"
fi
# Binary: programs, back to back.
cat /usr/bin/* 2>/dev/null | head -c "$BYTES" > "$WORK/binary"
# Picture: a 24-bit PPM of a screen: flat window areas, frames, title bars
# and rows of glyph-like marks.
python3 - "$WORK/picture" "$BYTES" <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
w = 1024
h = max(1, size // (3 * w))
rnd = random.Random(7)
desk = (0, 128, 128)
rows = []
wins = [(rnd.randrange(w - 300), rnd.randrange(max(1, h - 200)), rnd.randrange(200, 600), rnd.randrange(120, 500))
        for _ in range(12)]
for y in range(h):
    row = bytearray(desk * w)
    for (x0, y0, ww, hh) in wins:
        if not (y0 <= y < y0 + hh):
            continue
        x1 = min(w, x0 + ww)
        if y < y0 + 18:
            fill = (0, 0, 128)
        elif y in (y0 + 18, y0 + hh - 1):
            fill = (0, 0, 0)
        else:
            fill = (255, 255, 255)
        row[3 * x0:3 * x1] = bytes(fill) * (x1 - x0)
        line = (y - y0 - 22) % 16
        if fill == (255, 255, 255) and line < 11:
            rng = random.Random((y0 * 131 + (y - y0 - 22) // 16) * 7 + x0)
            for x in range(x0 + 6, x1 - 6):
                if rng.random() < 0.18 and ((x * 5 + line * 3) % 7) < 3:
                    row[3 * x:3 * x + 3] = b"\x00\x00\x00"
    rows.append(bytes(row))
with open(path, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(b"".join(rows))
PY

# Seconds one run of a command line takes (its output discarded), or "fail".
timed() {
  local t0=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1 || { echo fail; return; }
  local t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l
}
lower() { if [ "$1" = fail ] || [ "$2" = fail ]; then echo fail; elif [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
# The fastest of RUNS runs of each of two command lines, run in turn, so
# that a change in the machine's load falls on both: "seconds seconds".
best_pair() {
  local a="" b=""
  for ((i = 0; i < RUNS; i++)); do
    a=$(lower "$a" "$(timed "$1")")
    b=$(lower "$b" "$(timed "$2")")
  done
  echo "$a $b"
}
mbs() { [ "$2" = fail ] && echo "failed" || printf '%.1f MB/s' "$(echo "$1 / $2 / 1048576" | bc -l)"; }
ratio() { [ "$1" = fail ] || [ "$2" = fail ] && echo "n/a" || printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

echo "compress_bench: $MB MB per input, best of $RUNS runs; ratio = our speed / compress -b13's"
# The speed goals, as ratios to compress: packing, then unpacking.
goal() {
  case $1 in
    text) echo "0.75 0.90" ;; words) echo "0.75 0.60" ;; binary) echo "0.65 0.90" ;; picture) echo "0.75 1.00" ;;
  esac
}

for kind in text words binary picture; do
  in=$WORK/$kind
  [ -s "$in" ] || { echo "  $kind: no input (words: install wamerican)"; continue; }
  size=$(stat -c %s "$in")
  "$MDPACK" -c "$in" "$WORK/$kind.mdp" 2>/dev/null
  compress -b13 -c "$in" > "$WORK/$kind.Z"
  ok=yes
  "$MDPACK" -d "$WORK/$kind.mdp" "$WORK/$kind.back" 2>/dev/null && cmp -s "$in" "$WORK/$kind.back" || ok=no
  read -r oc zc <<<"$(best_pair "'$MDPACK' -c '$in' '$WORK/$kind.tmp'" "compress -b13 -c '$in' > '$WORK/$kind.tmpZ'")"
  read -r od zd <<<"$(best_pair "'$MDPACK' -d '$WORK/$kind.mdp' '$WORK/$kind.tmp'" \
    "compress -d -c '$WORK/$kind.Z' > '$WORK/$kind.tmpD'")"
  ours=$(stat -c %s "$WORK/$kind.mdp")
  theirs=$(stat -c %s "$WORK/$kind.Z")
  printf '  %-8s %8d bytes  round trip %s\n' "$kind" "$size" "$ok"
  printf '    packed:  ours %8d (%.3f)   compress -b13 %8d (%.3f)\n' "$ours" "$(echo "$ours / $size" | bc -l)" \
    "$theirs" "$(echo "$theirs / $size" | bc -l)"
  read -r gp gu <<<"$(goal "$kind")"
  echo "    pack:    ours $(mbs "$size" "$oc"), compress $(mbs "$size" "$zc"), ratio $(ratio "$zc" "$oc") (goal $gp)"
  echo "    unpack:  ours $(mbs "$size" "$od"), compress $(mbs "$size" "$zd"), ratio $(ratio "$zd" "$od") (goal $gu)"
done
exit 0
