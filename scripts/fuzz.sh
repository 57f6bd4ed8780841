#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, fixed
# time on its seed corpus. FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
cmake --preset fuzz >/dev/null
targets=()
for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build --preset fuzz --target "${targets[@]}"
for name in "${targets[@]}"; do
  target="build/fuzz/fuzz/$name"
  corpus="fuzz/corpus/${name#fuzz_}"
  work="build/fuzz/corpus-work/$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${seconds}s"
  log="build/fuzz/$name.log"
  # Inputs as long as the largest seed (several hundred KB for pictures,
  # metafiles and meeting files), and never shorter than 64 KB.
  largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
  max_len=$(( ${largest:-0} > 65536 ? ${largest:-0} : 65536 ))
  # A fixed seed, so that a run on a fresh machine retraces the one checked here.
  extra=(-seed=1)
  # Under the address sanitizer a picture at the surfaces' size limit costs
  # 170-320 MB, and one run of the clipboard target once reached 2.2 GB
  # with 24 MB of it in use (not reproduced): the limit leaves room for
  # that and still stops a runaway.
  if ! "$target" "${extra[@]}" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len="$max_len" \
      -artifact_prefix="build/fuzz/" "$work" "$corpus" >"$log" 2>&1; then
    grep -v '^#' "$log" | tail -n 60
    echo "fuzz: $name failed (log: $log)"
    exit 1
  fi
  tail -n 2 "$log"
done
